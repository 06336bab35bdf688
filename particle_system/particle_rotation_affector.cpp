/*
 * Turns particles by adding a speed times the time step to an angle set when the particle is
 * created. Script text and ready-made attributes both end in SetDynAttrib, which also works out
 * cached_speed_ whenever the speed is replaced. A curved speed is looked up per particle from its
 * life fraction, while the other kinds use the cached value.
 */
#include "particle_system/particle_rotation_affector.h"

#include <cstring>

namespace particle_system {

using H = ParticleHelper;

ParticleRotationAffector::~ParticleRotationAffector() {
  delete start_angle_;
  delete speed_;
}

void ParticleRotationAffector::InitParticle(Particle* p) {
  p->rotation_ = AttributeCalculate(start_angle_, p->LifeFraction(), 0.0f);
}

void ParticleRotationAffector::EffectParticle(Particle* p, float dt) {
  // A curve has to be read at the particle's own age. Other kinds use the value drawn in
  // SetDynAttrib, so a random speed does not jitter from frame to frame.
  const float speed = (speed_ && speed_->GetKind() == DynamicAttribute::kCurved)
                          ? speed_->GetValue(p->LifeFraction())
                          : cached_speed_;
  p->rotation_ += speed * dt;
  // 350 plus a turn of 20 gives 370, which is stored as 10.
  if (p->rotation_ > 360.0f) p->rotation_ -= 360.0f;
}

bool ParticleRotationAffector::SetDynAttrib(unsigned int h, DynamicAttribute* v) {
  if (h == KeywordHash("rot_speed")) {
    ReplaceDynamic(speed_, v);
    cached_speed_ = AttributeCalculate(speed_, 0.0f, 0.0f);
  } else if (h == KeywordHash("rot_start_angle")) {
    ReplaceDynamic(start_angle_, v);
  } else {
    return ParticleAffector::SetDynAttrib(h, v);
  }
  return true;
}

bool ParticleRotationAffector::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("rot_speed") || h == KeywordHash("rot_start_angle"))
    return SetDynAttrib(h, ParseDynamicAttribute(text));
  return false;
}

bool ParticleRotationAffector::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "rot_speed") == 0)
    *out = GetDynamicAttribute(speed_, 0.0f);
  else if (std::strcmp(k, "rot_start_angle") == 0)
    *out = GetDynamicAttribute(start_angle_, 0.0f);
  else
    return false;
  return true;
}

void ParticleRotationAffector::SaveTypeScript(ScriptWriter& w) const {
  w.Dyn("rot_speed", speed_, 0.0f);
  w.Dyn("rot_start_angle", start_angle_, 0.0f);
}

std::vector<std::string> ParticleRotationAffector::TypeKeywords() const {
  return {"rot_speed", "rot_start_angle"};
}

void ParticleRotationAffector::CopyTypeAttributesTo(ParticleAffector* target) const {
  auto* t = static_cast<ParticleRotationAffector*>(target);
  ReplaceDynamic(t->start_angle_, CloneDynamicAttribute(start_angle_));
  ReplaceDynamic(t->speed_, CloneDynamicAttribute(speed_));
  // Copied instead of drawn again, so a copy of an affector with a random speed turns at the same
  // rate as its source.
  t->cached_speed_ = cached_speed_;
}

}  // namespace particle_system
