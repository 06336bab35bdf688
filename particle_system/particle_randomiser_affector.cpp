/*
 * Shakes particles by a random offset that is drawn anew on each call and scaled by the
 * technique's default size and the time step. The offset goes to the velocity or the position,
 * depending on direction_mode_. Script keywords set the deviation as a whole vector or one axis at
 * a time.
 */
#include "particle_system/particle_randomiser_affector.h"

#include <cstring>

#include "particle_system/particle_technique.h"

namespace particle_system {

using H = ParticleHelper;

ParticleRandomiserAffector::~ParticleRandomiserAffector() = default;

// Needs a technique, since technique_ is read without a null test.
void ParticleRandomiserAffector::EffectParticle(Particle* p, float dt) {
  const Vec3 d = max_deviation_;
  // Deviation is a fraction of the default size: 0.5 with width 100 draws from -50 to 50, and dt
  // 0.1 leaves at most 5 either way. Separate statements fix the draw order as x, y, z, which a
  // replay from a seed depends on; as arguments of one call their order would be unspecified.
  const float x = H::RangeRandom(-d.x, d.x) * technique_->GetDefaultWidth();
  const float y = H::RangeRandom(-d.y, d.y) * technique_->GetDefaultHeight();
  const float z = H::RangeRandom(-d.z, d.z) * technique_->GetDefaultDepth();
  const Vec3 delta = Vec3(x, y, z) * dt;
  // Offsets added to the velocity keep acting in later steps; those added to the position move the
  // particle once.
  if (direction_mode_)
    p->velocity_ = p->velocity_ + delta;
  else
    p->position_ = p->position_ + delta;
}

bool ParticleRandomiserAffector::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("max_deviation"))
    max_deviation_ = H::ParseVec3(text, max_deviation_);
  else if (h == KeywordHash("max_deviation_x"))
    max_deviation_.x = H::ParseFloat(text);
  else if (h == KeywordHash("max_deviation_y"))
    max_deviation_.y = H::ParseFloat(text);
  else if (h == KeywordHash("max_deviation_z"))
    max_deviation_.z = H::ParseFloat(text);
  else if (h == KeywordHash("is_random_direction"))
    direction_mode_ = H::ParseBool(text);
  else
    return false;
  return true;
}

bool ParticleRandomiserAffector::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "max_deviation") == 0)
    *out = H::ToString(max_deviation_);
  else if (std::strcmp(k, "max_deviation_x") == 0)
    *out = H::ToString(max_deviation_.x);
  else if (std::strcmp(k, "max_deviation_y") == 0)
    *out = H::ToString(max_deviation_.y);
  else if (std::strcmp(k, "max_deviation_z") == 0)
    *out = H::ToString(max_deviation_.z);
  else if (std::strcmp(k, "is_random_direction") == 0)
    *out = H::ToString(direction_mode_);
  else
    return false;
  return true;
}

void ParticleRandomiserAffector::SaveTypeScript(ScriptWriter& w) const {
  w.Vector3("max_deviation", max_deviation_, Vec3(1, 1, 1));
  w.Bool("is_random_direction", direction_mode_, true);
}

std::vector<std::string> ParticleRandomiserAffector::TypeKeywords() const {
  // The per-axis keywords are left out because "max_deviation" already covers them; they can still
  // be set and read.
  return {"max_deviation", "is_random_direction"};
}

void ParticleRandomiserAffector::CopyTypeAttributesTo(ParticleAffector* target) const {
  // The cast is unchecked, so target must be a ParticleRandomiserAffector.
  auto* t = static_cast<ParticleRandomiserAffector*>(target);
  t->max_deviation_ = max_deviation_;
  t->direction_mode_ = direction_mode_;
}

}  // namespace particle_system
