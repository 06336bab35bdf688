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
  bool SetTypeAttribute(unsigned int h, const char* text) override;
  bool GetTypeAttribute(const char* k, std::string* out) const override;
  void SaveTypeScript(ScriptWriter& w) const override;
  std::vector<std::string> TypeKeywords() const override;
  void CopyTypeAttributesTo(ParticleAffector* target) const override;

 private:
  DynamicAttribute* rate_[3] = {nullptr, nullptr, nullptr};
  DynamicAttribute* common_ = nullptr;
  bool all_axes_ = true;
  bool fixed_ = false;
};

using ParticleScaleAffectorFactory = ParticleAffectorFactoryOf<ParticleScaleAffector>;

}  // namespace particle_system
