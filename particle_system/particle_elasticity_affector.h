// ParticleElasticityAffector: a spring pulling particles back towards the technique origin after a
// start age.
#pragma once

#include "particle_system/particle_affector.h"

namespace particle_system {

class ParticleElasticityAffector : public ParticleAffector {
 public:
  ParticleElasticityAffector(ParticleTechnique* technique, const std::string& type)
      : ParticleAffector(technique, type) {}
  ~ParticleElasticityAffector() override;
  void EffectParticle(Particle* p, float dt) override;
  // A constant, so the weight is the same for each instance and does not depend on the five
  // settings below.
  std::uint32_t GetAffectorWeight() const override { return 0; }

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleAffector)

 private:
  // The five settings have in-class initializers because the constructor only forwards the
  // technique and type; a new affector starts from these values.
  float reverse_limit_ = 32.0f;
  float distance_factor_ = 0.0075f;
  float time_start_ = 0.4f;
  float reverse_factor_ = 0.95f;
  float offset_radius_ = 48.0f;
};

using ParticleElasticityAffectorFactory = ParticleAffectorFactoryOf<ParticleElasticityAffector>;

}  // namespace particle_system
