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
  bool SetTypeAttribute(unsigned int h, const char* text) override;
  bool GetTypeAttribute(const char* k, std::string* out) const override;
  void SaveTypeScript(ScriptWriter& w) const override;
  std::vector<std::string> TypeKeywords() const override;
  void CopyTypeAttributesTo(ParticleAffector* target) const override;

 private:
  SimpleSpline path_;
};

using PathFollowerAffectorFactory = ParticleAffectorFactoryOf<PathFollowerAffector>;

}  // namespace particle_system
