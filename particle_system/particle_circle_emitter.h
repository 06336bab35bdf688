// ParticleCircleEmitter ("Circle"): start positions on an ellipse around the emitter, at a
// random angle or stepping by a fixed angle; optionally heading outward.
#pragma once

#include "engine/math/quaternion.h"
#include "particle_system/particle_emitter.h"

namespace particle_system {

class ParticleCircleEmitter : public ParticleEmitter {
 public:
  using ParticleEmitter::ParticleEmitter;
  void InitParticlePos(Particle* p) override;
  void InitParticleDirection(Particle* p) override;
  float GetCurrentAngle() const { return angle_; }

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleEmitter)

 private:
  void SetNormal(const Vec3& n);
  bool random_ = true;
  float step_ = 10.0f;
  float angle_ = 0.0f;
  Vec3 normal_{0, 1, 0};
  float x_radius_ = 32.0f;
  float z_radius_ = 32.0f;
  engine::Quaternion orientation_;
  bool auto_dir_ = false;
  int axis_type_ = 2;
  Vec3 last_local_;
};

using ParticleCircleEmitterFactory = ParticleEmitterFactoryOf<ParticleCircleEmitter>;

}  // namespace particle_system
