// ParticlePointEmitter ("Point"): every particle starts at the emitter position.
#pragma once

#include "particle_system/particle_emitter.h"

namespace particle_system {

class ParticlePointEmitter : public ParticleEmitter {
 public:
  using ParticleEmitter::ParticleEmitter;
};

using ParticlePointEmitterFactory = ParticleEmitterFactoryOf<ParticlePointEmitter>;

}  // namespace particle_system
