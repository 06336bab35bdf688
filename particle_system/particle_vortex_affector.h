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
  std::uint32_t GetAffectorWeight() const override { return 5; }
  bool SetDynAttrib(unsigned int h, DynamicAttribute* v) override;

 protected:
  bool SetTypeAttribute(unsigned int h, const char* text) override;
  bool GetTypeAttribute(const char* k, std::string* out) const override;
  void SaveTypeScript(ScriptWriter& w) const override;
  std::vector<std::string> TypeKeywords() const override;
  void CopyTypeAttributesTo(ParticleAffector* target) const override;

 private:
  Vec3 axis_{0, 0, 1};
  DynamicAttribute* speed_ = nullptr;
};

using ParticleVortexAffectorFactory = ParticleAffectorFactoryOf<ParticleVortexAffector>;

}  // namespace particle_system
