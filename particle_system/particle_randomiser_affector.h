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
  bool SetTypeAttribute(unsigned int h, const char* text) override;
  bool GetTypeAttribute(const char* k, std::string* out) const override;
  void SaveTypeScript(ScriptWriter& w) const override;
  std::vector<std::string> TypeKeywords() const override;
  void CopyTypeAttributesTo(ParticleAffector* target) const override;

 private:
  Vec3 max_deviation_{1, 1, 1};
  bool direction_mode_ = true;
};

using ParticleRandomiserAffectorFactory = ParticleAffectorFactoryOf<ParticleRandomiserAffector>;

}  // namespace particle_system
