// ParticleVortexAffector: turns positions and velocities about an axis through the technique
// origin.
#pragma once

#include "particle_system/particle_affector.h"

namespace particle_system {

class ParticleVortexAffector : public ParticleAffector {
 public:
  ParticleVortexAffector(ParticleTechnique* technique, const std::string& type)
      : ParticleAffector(technique, type) {}
  ~ParticleVortexAffector() override;
  void EffectParticle(Particle* p, float dt) override;
  // Runs before the path follower (10), which then replaces the turned position but keeps the
  // turned velocity.
  std::uint32_t GetAffectorWeight() const override { return 5; }
  bool SetDynAttrib(unsigned int h, DynamicAttribute* v) override;

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleAffector)

 private:
  Vec3 axis_{0, 0, 1};
  // Owned and deleted by the destructor, so a pointer given to SetDynAttrib must not be deleted
  // elsewhere or shared with another affector.
  DynamicAttribute* speed_ = nullptr;
};

using ParticleVortexAffectorFactory = ParticleAffectorFactoryOf<ParticleVortexAffector>;

}  // namespace particle_system
