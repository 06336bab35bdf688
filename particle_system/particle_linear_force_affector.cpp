/*
 * Changes a particle's velocity along one direction by a strength taken from a dynamic attribute.
 * Script text arrives by keyword hash and sets the direction, strength and mode that
 * EffectParticle later reads. The strength object belongs to this affector: setting it replaces
 * the old one, copying clones it, and the destructor deletes it.
 */
#include "particle_system/particle_linear_force_affector.h"

#include <algorithm>
#include <cstring>

namespace particle_system {

using H = ParticleHelper;

ParticleLinearForceAffector::~ParticleLinearForceAffector() { delete force_; }

void ParticleLinearForceAffector::EffectParticle(Particle* p, float dt) {
  // Only a curve depends on where the particle is in its life. A fixed force, the common
  // case, is read straight from the value without the out-of-line evaluation.
  float amount;
  // A null force_ fails this test and reaches AttributeCalculate, which is given 100 as its last
  // argument.
  if (force_ && force_->GetKind() == DynamicAttribute::kFixed) {
    amount = force_->GetFixedValue();
  } else {
    const bool curved = force_ && force_->GetKind() == DynamicAttribute::kCurved;
    amount = AttributeCalculate(force_, curved ? p->LifeFraction() : 0.0f, 100.0f);
  }
  const Vec3 f = direction_ * amount;
  if (mode_ == 1) {
    // The step is cut to the life left: force 30, dt 0.1 and 0.04 left add 1.2, not 3.
    p->velocity_ = p->velocity_ + f * std::min(dt, p->time_to_live_);
  } else {
    // Takes no account of dt, so the result depends on how often this runs: velocity 10 with force
    // 30 becomes 20, then 25, then 27.5.
    p->velocity_ = (p->velocity_ + f) * 0.5f;
  }
}

bool ParticleLinearForceAffector::SetDynAttrib(unsigned int h, DynamicAttribute* v) {
  if (h != KeywordHash("dyn_force")) return ParticleAffector::SetDynAttrib(h, v);
  ReplaceDynamic(force_, v);
  return true;
}

bool ParticleLinearForceAffector::SetTypeAttribute(unsigned int h, const char* text) {
  // The vector is normalized, so its length has no effect on the strength: "0 -5 0" pushes like "0
  // -1 0".
  if (h == KeywordHash("force_vector"))
    direction_ = H::ParseVec3(text, direction_).getNormalized();
  else if (h == KeywordHash("dyn_force"))
    return SetDynAttrib(h, ParseDynamicAttribute(text));
  else if (h == KeywordHash("froce_app"))
    mode_ = H::ParseInt(text);
  else
    return false;
  return true;
}

bool ParticleLinearForceAffector::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "force_vector") == 0)
    *out = H::ToString(direction_);
  else if (std::strcmp(k, "dyn_force") == 0)
    *out = GetDynamicAttribute(force_, 100.0f);
  else if (std::strcmp(k, "froce_app") == 0)
    *out = H::ToString(mode_);
  else
    return false;
  return true;
}

void ParticleLinearForceAffector::SaveTypeScript(ScriptWriter& w) const {
  w.Vector3("force_vector", direction_, Vec3(0, -1, 0));
  w.Dyn("dyn_force", force_, 100.0f);
  w.Int("froce_app", mode_, 1);
}

std::vector<std::string> ParticleLinearForceAffector::TypeKeywords() const {
  return {"force_vector", "dyn_force", "froce_app"};
}

void ParticleLinearForceAffector::CopyTypeAttributesTo(ParticleAffector* target) const {
  auto* t = static_cast<ParticleLinearForceAffector*>(target);
  t->direction_ = direction_;
  t->mode_ = mode_;
  // Cloned because both affectors delete their own force_; a shared pointer would be deleted
  // twice.
  ReplaceDynamic(t->force_, CloneDynamicAttribute(force_));
}

}  // namespace particle_system
