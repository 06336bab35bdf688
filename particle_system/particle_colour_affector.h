// ParticleColourAffector: colour over life from entries keyed by life fraction, linear between
// entries (the first two extended below the first).
#pragma once

#include <map>
#include "particle_system/particle_affector.h"

namespace particle_system {

class ParticleColourAffector : public ParticleAffector {
 public:
  ParticleColourAffector(ParticleTechnique* technique, const std::string& type)
      : ParticleAffector(technique, type) {}
  ~ParticleColourAffector() override;
  void EffectParticle(Particle* p, float dt) override;
  std::uint32_t GetAffectorWeight() const override { return 0; }
  bool IsFitParticle(const Particle* p) const override;
  bool CanAct() const override { return !entries_.empty(); }
  const std::map<float, Color4F>& GetEntries() const { return entries_; }

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleAffector)

 private:
  void RebuildTable();
  std::map<float, Color4F> entries_;
  // entries_ as parallel arrays for the per-particle search, rebuilt when entries change.
  std::vector<float> fractions_;
  std::vector<Color4F> colours_;
};

using ParticleColourAffectorFactory = ParticleAffectorFactoryOf<ParticleColourAffector>;

}  // namespace particle_system
