// ParticlePositionEmitter ("Position"): start positions taken from a list, at random or in
// turn. With an empty list a particle starts at the emitter position.
#pragma once

#include <vector>

#include "particle_system/particle_emitter.h"

namespace particle_system {

class ParticlePositionEmitter : public ParticleEmitter {
 public:
  using ParticleEmitter::ParticleEmitter;
  void InitParticlePos(Particle* p) override;
  const std::vector<Vec3>& GetPositions() const { return positions_; }

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleEmitter)

 private:
  std::vector<Vec3> positions_;
  bool random_ = true;
  std::size_t next_ = 0;
};

using ParticlePositionEmitterFactory = ParticleEmitterFactoryOf<ParticlePositionEmitter>;

}  // namespace particle_system
