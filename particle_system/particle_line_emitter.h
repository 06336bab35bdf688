// ParticleLineEmitter ("Line"): start positions on a line from the start point, random or
// stepping by a fixed increment (the cursor returns to the start once the end is reached).
#pragma once

#include "particle_system/particle_emitter.h"

namespace particle_system {

class ParticleLineEmitter : public ParticleEmitter {
 public:
  using ParticleEmitter::ParticleEmitter;
  void InitParticlePos(Particle* p) override;

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleEmitter)

 private:
  void SetLine(const Vec3& start, const Vec3& vector);
  Vec3 start_, end_, line_, unit_, current_;
  bool random_ = true;
  float increment_ = 0.5f;
};

using ParticleLineEmitterFactory = ParticleEmitterFactoryOf<ParticleLineEmitter>;

}  // namespace particle_system
