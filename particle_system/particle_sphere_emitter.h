// ParticleSphereEmitter ("Sphere"): start positions on a sphere's surface around the emitter;
// optionally heading outward, tilted by the angle value.
#pragma once

#include "particle_system/particle_emitter.h"

namespace particle_system {

class ParticleSphereEmitter : public ParticleEmitter {
 public:
  using ParticleEmitter::ParticleEmitter;
  void InitParticlePos(Particle* p) override;
  void InitParticleDirection(Particle* p) override;

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleEmitter)

 private:
  float radius_ = 64.0f;
  Vec3 last_unit_;
  bool auto_dir_ = false;
};

using ParticleSphereEmitterFactory = ParticleEmitterFactoryOf<ParticleSphereEmitter>;

}  // namespace particle_system
