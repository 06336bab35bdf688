// ParticleLinearForceAffector: a constant force, added over time (mode 1) or averaged into the
// velocity.
#pragma once

#include "particle_system/particle_affector.h"

namespace particle_system {

class ParticleLinearForceAffector : public ParticleAffector {
 public:
  ParticleLinearForceAffector(ParticleTechnique* technique, const std::string& type)
      : ParticleAffector(technique, type) {}
  ~ParticleLinearForceAffector() override;
  void EffectParticle(Particle* p, float dt) override;
  std::uint32_t GetAffectorWeight() const override { return 0; }
  bool SetDynAttrib(unsigned int h, DynamicAttribute* v) override;

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleAffector)

 private:
  // Kept at unit length by the script setter; the initial value points down the y axis.
  Vec3 direction_{0, -1, 0};
  // 1 adds force times time; other values average the force into the velocity.
  int mode_ = 1;
  // Owned. Null until a strength is set, which EffectParticle accepts.
  DynamicAttribute* force_ = nullptr;
};

using ParticleLinearForceAffectorFactory = ParticleAffectorFactoryOf<ParticleLinearForceAffector>;

}  // namespace particle_system
