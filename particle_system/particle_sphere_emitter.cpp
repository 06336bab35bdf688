/*
 * Places a new particle at radius_ from the emitter in a random direction and, when auto_dir_ is
 * set, bases its velocity on that same direction. InitParticlePos has to run before
 * InitParticleDirection for a particle, because last_unit_ carries the direction from one to the
 * other. The other methods read, write and copy the two script settings.
 */
#include "particle_system/particle_sphere_emitter.h"

#include <cstring>

namespace particle_system {

using H = ParticleHelper;

void ParticleSphereEmitter::InitParticlePos(Particle* p) {
  // Spreads the random number over both signs: 0.75 becomes 0.5 and 0.25 becomes -0.5.
  const float a = 2 * H::UnitRandom() - 1;
  const float b = 2 * H::UnitRandom() - 1;
  const float c = 2 * H::UnitRandom() - 1;
  last_unit_ = Vec3(a, b, c).getNormalized();
  p->position_ = emitter_position_ + last_unit_ * radius_;
}

void ParticleSphereEmitter::InitParticleDirection(Particle* p) {
  // Without auto_dir_ the base emitter chooses the direction, and last_unit_ plays no part in it.
  if (!auto_dir_) {
    ParticleEmitter::InitParticleDirection(p);
    return;
  }
  p->velocity_ = H::RandomDeviant(GenerateAngle(), perpendicular_, last_unit_);
}

bool ParticleSphereEmitter::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("sphere_radius"))
    radius_ = H::ParseFloat(text);
  else if (h == KeywordHash("sphere_aotu_dir"))
    auto_dir_ = H::ParseBool(text);
  else
    return false;
  return true;
}

bool ParticleSphereEmitter::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "sphere_radius") == 0)
    *out = H::ToString(radius_);
  else if (std::strcmp(k, "sphere_aotu_dir") == 0)
    *out = H::ToString(auto_dir_);
  else
    return false;
  return true;
}

void ParticleSphereEmitter::SaveTypeScript(ScriptWriter& w) const {
  w.Float("sphere_radius", radius_, 64.0f);
  w.Bool("sphere_aotu_dir", auto_dir_, false);
}

std::vector<std::string> ParticleSphereEmitter::TypeKeywords() const {
  return {"sphere_radius", "sphere_aotu_dir"};
}

void ParticleSphereEmitter::CopyTypeAttributesTo(ParticleEmitter* target) const {
  auto* t = static_cast<ParticleSphereEmitter*>(target);
  // last_unit_ is left out because InitParticlePos overwrites it for the next particle.
  t->radius_ = radius_;
  t->auto_dir_ = auto_dir_;
}

}  // namespace particle_system
