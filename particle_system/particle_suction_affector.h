// ParticleSuctionAffector: pulls particles towards a centre; those within 8 units expire unless
// kept.
#pragma once

#include "particle_system/particle_affector.h"

namespace particle_system {

class ParticleSuctionAffector : public ParticleAffector {
 public:
  ParticleSuctionAffector(ParticleTechnique* technique, const std::string& type)
      : ParticleAffector(technique, type) {}
  ~ParticleSuctionAffector() override;
  void EffectParticle(Particle* p, float dt) override;
  // Sorted insertion puts lower weights first, so this runs after affectors of weight 0, such as
  // rotation and scale.
  std::uint32_t GetAffectorWeight() const override { return 6; }
  void PreAffector(float dt) override;
  bool SetDynAttrib(unsigned int h, DynamicAttribute* v) override;

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleAffector)

 private:
  Vec3 centre_;
  // The centre EffectParticle measures from, refreshed from centre_ by PreAffector.
  Vec3 current_centre_;
  // Owned: replaced through SetDynAttrib and deleted in the destructor.
  DynamicAttribute* strength_ = nullptr;
  // True lets particles stay within 8 units of the centre.
  bool keep_ = false;
  // 0 adds the pull to the velocity; other values add it to the position.
  int mode_ = 1;
};

using ParticleSuctionAffectorFactory = ParticleAffectorFactoryOf<ParticleSuctionAffector>;

}  // namespace particle_system
