// ParticlePositionEmitter ("Position"): start positions taken from a list, at random or in
// turn. With an empty list a particle starts at the emitter position.
#pragma once

#include <vector>

#include "particle_system/particle_emitter.h"

namespace particle_system {

class ParticlePositionEmitter : public ParticleEmitter {
 public:
  using ParticleEmitter::ParticleEmitter;
  void InitParticlePos(Particle* p) override;
  const std::vector<Vec3>& GetPositions() const { return positions_; }

 protected:
  bool SetTypeAttribute(unsigned int h, const char* text) override;
  bool GetTypeAttribute(const char* k, std::string* out) const override;
  void SaveTypeScript(ScriptWriter& w) const override;
  std::vector<std::string> TypeKeywords() const override;
  void CopyTypeAttributesTo(ParticleEmitter* target) const override;

 private:
  std::vector<Vec3> positions_;
  bool random_ = true;
  std::size_t next_ = 0;
};

using ParticlePositionEmitterFactory = ParticleEmitterFactoryOf<ParticlePositionEmitter>;

}  // namespace particle_system
