// ParticleBoxEmitter ("Box"): uniform start positions inside a box centred on the emitter.
// A box without "size" has size 0 0 0 (every particle at the centre); the writer omits
// "size" only when it is 0 0 0, so a saved box reads back the same.
#pragma once

#include "particle_system/particle_emitter.h"

namespace particle_system {

class ParticleBoxEmitter : public ParticleEmitter {
 public:
  ParticleBoxEmitter(ParticleTechnique* technique, const std::string& type);
  void InitParticlePos(Particle* p) override;
  const Vec3& GetSize() const { return size_; }

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleEmitter)

 private:
  void RebuildAxes();
  Vec3 size_;
  Vec3 x_axis_, y_axis_, z_axis_;
  Vec3 depth_dir_{0, 0, 1};
  Vec3 up_{0, 1, 0};
};

using ParticleBoxEmitterFactory = ParticleEmitterFactoryOf<ParticleBoxEmitter>;

}  // namespace particle_system
