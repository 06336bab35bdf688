// ParticleTexAnimAffector: steps visual particles through the frames of a texture sheet (rows x
// columns, row-major).
#pragma once

#include <array>
#include "particle_system/particle_affector.h"

namespace particle_system {

class ParticleTexAnimAffector : public ParticleAffector {
 public:
  ParticleTexAnimAffector(ParticleTechnique* technique, const std::string& type)
      : ParticleAffector(technique, type) {
    visual_only_ = true;
  }
  ~ParticleTexAnimAffector() override;
  void EffectParticle(Particle* p, float dt) override;
  std::uint32_t GetAffectorWeight() const override { return 0; }
  void InitParticle(Particle* p) override;

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleAffector)

 private:
  void RebuildFrames();
  // Derived from rows_ and columns_, and empty until RebuildFrames first runs; while it is empty,
  // EffectParticle leaves tex_rect_ alone.
  std::vector<std::array<float, 4>> frames_;
  int mode_ = 1;
  float time_step_ = 0.2f;
  // Can differ from the table size, since "anim_num" sets it directly; zero or less stops the
  // animation.
  int frame_count_ = 1;
  // Used for new particles only when random_start_ is off.
  int start_frame_ = 0;
  bool random_start_ = false;
  int rows_ = 1;
  int columns_ = 1;
};

using ParticleTexAnimAffectorFactory = ParticleAffectorFactoryOf<ParticleTexAnimAffector>;

}  // namespace particle_system
