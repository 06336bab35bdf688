// ParticleRandomiserAffector: random jitter of position or velocity, scaled by the technique
// default size.
#pragma once

#include "particle_system/particle_affector.h"

namespace particle_system {

class ParticleRandomiserAffector : public ParticleAffector {
 public:
  ParticleRandomiserAffector(ParticleTechnique* technique, const std::string& type)
      : ParticleAffector(technique, type) {}
  ~ParticleRandomiserAffector() override;
  void EffectParticle(Particle* p, float dt) override;
  std::uint32_t GetAffectorWeight() const override { return 0; }

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleAffector)

 private:
  Vec3 max_deviation_{1, 1, 1};
  bool direction_mode_ = true;
};

using ParticleRandomiserAffectorFactory = ParticleAffectorFactoryOf<ParticleRandomiserAffector>;

}  // namespace particle_system
