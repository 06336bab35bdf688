// PathFollowerAffector: places particles on a spline path by their life fraction (runs last).
#pragma once

#include "particle_system/particle_affector.h"

namespace particle_system {

class PathFollowerAffector : public ParticleAffector {
 public:
  PathFollowerAffector(ParticleTechnique* technique, const std::string& type)
      : ParticleAffector(technique, type) {}
  ~PathFollowerAffector() override;
  void EffectParticle(Particle* p, float dt) override;
  std::uint32_t GetAffectorWeight() const override { return 10; }

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleAffector)

 private:
  SimpleSpline path_;
};

using PathFollowerAffectorFactory = ParticleAffectorFactoryOf<PathFollowerAffector>;

}  // namespace particle_system
