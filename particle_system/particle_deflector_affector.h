// ParticleDeflectorAffector: a plane that particles bounce off, their speed scaled by the bounce
// value.
#pragma once

#include "particle_system/particle_affector.h"

namespace particle_system {

// Particles are deflected only when they come from the side the normal points to; a particle
// already behind the plane passes freely.
class ParticleDeflectorAffector : public ParticleAffector {
 public:
  ParticleDeflectorAffector(ParticleTechnique* technique, const std::string& type)
      : ParticleAffector(technique, type) {}
  ~ParticleDeflectorAffector() override;
  void EffectParticle(Particle* p, float dt) override;
  std::uint32_t GetAffectorWeight() const override { return 9; }
  bool SetDynAttrib(unsigned int h, DynamicAttribute* v) override;

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleAffector)

 private:
  void SetNormal(const Vec3& n);
  Vec3 point_;
  Vec3 normal_{0, -1, 0};
  // unit_normal_ and offset_ are derived by SetNormal and must not be set on their own. The
  // initial values agree with a plane through the origin.
  Vec3 unit_normal_{0, -1, 0};
  float offset_ = 0.0f;
  // Owned; the destructor deletes it.
  DynamicAttribute* bounce_ = nullptr;
};

using ParticleDeflectorAffectorFactory = ParticleAffectorFactoryOf<ParticleDeflectorAffector>;

}  // namespace particle_system
