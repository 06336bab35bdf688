// ParticleScaleAffector: grows visual particles per axis or for all axes at once, or sets their
// size (fixed mode).
#pragma once

#include "particle_system/particle_affector.h"

namespace particle_system {

class ParticleScaleAffector : public ParticleAffector {
 public:
  ParticleScaleAffector(ParticleTechnique* technique, const std::string& type)
      : ParticleAffector(technique, type) {
    visual_only_ = true;
  }
  ~ParticleScaleAffector() override;
  void EffectParticle(Particle* p, float dt) override;
  std::uint32_t GetAffectorWeight() const override { return 0; }
  bool SetDynAttrib(unsigned int h, DynamicAttribute* v) override;

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleAffector)

 private:
  DynamicAttribute* rate_[3] = {nullptr, nullptr, nullptr};
  DynamicAttribute* common_ = nullptr;
  bool all_axes_ = true;
  bool fixed_ = false;
};

using ParticleScaleAffectorFactory = ParticleAffectorFactoryOf<ParticleScaleAffector>;

}  // namespace particle_system
