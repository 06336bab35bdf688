/*
 * Pulls particles towards a centre by adding a step along the line to it, to the velocity in mode
 * 0 and to the position in other modes. PreAffector must run before EffectParticle, which measures
 * from the centre copied there. Unless keep_ is set, a particle closer than 8 units has its
 * remaining time set below zero instead of being pulled.
 */
#include "particle_system/particle_suction_affector.h"

#include <cstring>

namespace particle_system {

using H = ParticleHelper;

ParticleSuctionAffector::~ParticleSuctionAffector() { delete strength_; }

// A change to centre_ takes effect at the next call, so particles handled between two calls share
// one centre.
void ParticleSuctionAffector::PreAffector(float) { current_centre_ = centre_; }

void ParticleSuctionAffector::EffectParticle(Particle* p, float dt) {
  const float strength = AttributeCalculate(strength_, p->LifeFraction(), 64.0f);
  Vec3 v = current_centre_ - p->position_;
  const float len = v.length();
  if (len < 8.0f && !keep_) {
    // ParticleTechnique::Update moves particles only while their time is above zero, so this one
    // also skips its move in the current frame.
    p->time_to_live_ = -1.0f;  // expires in the next update
    return;
  }
  // The guard avoids a division by zero when a kept particle sits exactly on the centre; v is then
  // zero and nothing is added.
  if (len > 0.0f) v = v * (1.0f / len);
  // v has length 1 here, so a strength of 64 over 0.5 gives a step of 32 at whatever distance.
  const Vec3 delta = v * (strength * dt);
  if (mode_ == 0)
    p->velocity_ = p->velocity_ + delta;
  else
    p->position_ = p->position_ + delta;
}

bool ParticleSuctionAffector::SetDynAttrib(unsigned int h, DynamicAttribute* v) {
  if (h != KeywordHash("suction_force")) return ParticleAffector::SetDynAttrib(h, v);
  ReplaceDynamic(strength_, v);
  return true;
}

bool ParticleSuctionAffector::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("suction_pos"))
    centre_ = H::ParseVec3(text, centre_);
  else if (h == KeywordHash("suction_force"))
    return SetDynAttrib(h, ParseDynamicAttribute(text));
  else if (h == KeywordHash("suction_type"))
    mode_ = H::ParseInt(text);
  else if (h == KeywordHash("suction_cv"))
    keep_ = H::ParseBool(text);
  else
    return false;
  return true;
}

bool ParticleSuctionAffector::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "suction_pos") == 0)
    *out = H::ToString(centre_);
  else if (std::strcmp(k, "suction_force") == 0)
    *out = GetDynamicAttribute(strength_, 64.0f);
  else if (std::strcmp(k, "suction_type") == 0)
    *out = H::ToString(mode_);
  else if (std::strcmp(k, "suction_cv") == 0)
    *out = H::ToString(keep_);
  else
    return false;
  return true;
}

void ParticleSuctionAffector::SaveTypeScript(ScriptWriter& w) const {
  w.Vector3("suction_pos", centre_, Vec3());
  w.Dyn("suction_force", strength_, 64.0f);
  w.Int("suction_type", mode_, 1);
  w.Bool("suction_cv", keep_, false);
}

std::vector<std::string> ParticleSuctionAffector::TypeKeywords() const {
  return {"suction_pos", "suction_force", "suction_type", "suction_cv"};
}

void ParticleSuctionAffector::CopyTypeAttributesTo(ParticleAffector* target) const {
  auto* t = static_cast<ParticleSuctionAffector*>(target);
  t->centre_ = centre_;
  ReplaceDynamic(t->strength_, CloneDynamicAttribute(strength_));
  t->keep_ = keep_;
  t->mode_ = mode_;
}

}  // namespace particle_system
