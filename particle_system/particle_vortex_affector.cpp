/*
 * Swirls particles by rotating position and velocity through the same small angle on each call.
 * The angle comes from speed_, evaluated at the particle's life fraction and scaled by dt, so the
 * turning rate can vary over a lifetime. The affector owns speed_ through a raw pointer, which
 * shapes how it is replaced, cloned and deleted.
 */
#include "particle_system/particle_vortex_affector.h"

#include <cstring>

#include "engine/math/quaternion.h"
#include "particle_system/particle_technique.h"

namespace particle_system {

using H = ParticleHelper;

ParticleVortexAffector::~ParticleVortexAffector() { delete speed_; }

void ParticleVortexAffector::EffectParticle(Particle* p, float dt) {
  // The speed is in degrees per second: 60 over a dt of 0.5 gives 30 degrees, about 0.5236
  // radians.
  const float degrees = AttributeCalculate(speed_, p->LifeFraction(), 60.0f) * dt;
  const engine::Quaternion q = engine::Quaternion::fromAxisAngle(axis_, degrees * 0.017453f);
  if (technique_->GetLocalSpace() == 0) {
    // Positions are in world space here, so the centre is subtracted before turning and added
    // back: for c = (10, 0, 0), a particle at (12, 0, 0) turns its offset (2, 0, 0).
    const Vec3 c = technique_->GetWorldPosition();
    p->position_ = c + q.rotate(p->position_ - c);
  } else {
    p->position_ = q.rotate(p->position_);
  }
  p->velocity_ = q.rotate(p->velocity_);
}

bool ParticleVortexAffector::SetDynAttrib(unsigned int h, DynamicAttribute* v) {
  if (h != KeywordHash("vortex_rot_speed")) return ParticleAffector::SetDynAttrib(h, v);
  ReplaceDynamic(speed_, v);
  return true;
}

bool ParticleVortexAffector::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("vortex_vec"))
    axis_ = H::ParseVec3(text, axis_);
  else if (h == KeywordHash("vortex_rot_speed"))
    return SetDynAttrib(h, ParseDynamicAttribute(text));
  else
    return false;
  return true;
}

bool ParticleVortexAffector::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "vortex_vec") == 0)
    *out = H::ToString(axis_);
  else if (std::strcmp(k, "vortex_rot_speed") == 0)
    *out = GetDynamicAttribute(speed_, 60.0f);
  else
    return false;
  return true;
}

void ParticleVortexAffector::SaveTypeScript(ScriptWriter& w) const {
  w.Vector3("vortex_vec", axis_, Vec3(0, 0, 1));
  w.Dyn("vortex_rot_speed", speed_, 60.0f);
}

std::vector<std::string> ParticleVortexAffector::TypeKeywords() const {
  return {"vortex_vec", "vortex_rot_speed"};
}

void ParticleVortexAffector::CopyTypeAttributesTo(ParticleAffector* target) const {
  auto* t = static_cast<ParticleVortexAffector*>(target);
  t->axis_ = axis_;
  // The target gets its own clone, because both destructors delete their speed_.
  ReplaceDynamic(t->speed_, CloneDynamicAttribute(speed_));
}

}  // namespace particle_system
