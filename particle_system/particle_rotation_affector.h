// ParticleRotationAffector: turns particles at a speed (a random speed is drawn once per affector),
// starting at a start angle.
#pragma once

#include "particle_system/particle_affector.h"

namespace particle_system {

class ParticleRotationAffector : public ParticleAffector {
 public:
  ParticleRotationAffector(ParticleTechnique* technique, const std::string& type)
      : ParticleAffector(technique, type) {}
  ~ParticleRotationAffector() override;
  void EffectParticle(Particle* p, float dt) override;
  std::uint32_t GetAffectorWeight() const override { return 0; }
  void InitParticle(Particle* p) override;
  bool SetDynAttrib(unsigned int h, DynamicAttribute* v) override;

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleAffector)

 private:
  DynamicAttribute* start_angle_ = nullptr;
  DynamicAttribute* speed_ = nullptr;
  float cached_speed_ = 0.0f;
};

using ParticleRotationAffectorFactory = ParticleAffectorFactoryOf<ParticleRotationAffector>;

}  // namespace particle_system
