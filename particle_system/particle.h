// Particle: one record of a technique's pool. Records are reused, never allocated one by one
// during play. An emitter is a particle too (kind 1), so copies of an emitter can be emitted,
// travel and expire like visual particles.
#pragma once

#include <cstdint>

#include "engine/base/color.h"
#include "engine/math/vec3.h"

namespace particle_system {

class ParticleEmitter;

class Particle {
 public:
  enum Kind : std::uint32_t { kVisual = 0, kEmitter = 1 };

  virtual ~Particle() = default;
  virtual void SetEnabled(bool enabled) { enabled_ = enabled; }
  // Kind, position, velocity, time to live, total life, colour, emitter and rotation.
  virtual void CopyAttributesTo(Particle* target) const;

  // Life fraction: 0 at birth rising to 1.
  float LifeFraction() const {
    return total_life_ > 0.0f ? (total_life_ - time_to_live_) / total_life_ : 1.0f;
  }

  std::uint32_t kind_ = kVisual;
  engine::Vec3 position_;
  engine::Vec3 velocity_;
  float time_to_live_ = 0.0f;
  float total_life_ = 0.0f;
  bool live_forever_ = false;
  float rotation_ = 0.0f;
  engine::Color4F colour_;
  bool enabled_ = true;
  float width_ = 64.0f, height_ = 64.0f, depth_ = 64.0f;
  ParticleEmitter* emitter_ = nullptr;
  float tex_rect_[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // u min, v min, u max, v max
  int render_slot_ = -1;
  std::uint32_t anim_frame_ = 0;
};

inline void Particle::CopyAttributesTo(Particle* t) const {
  t->kind_ = kind_;
  t->position_ = position_;
  t->velocity_ = velocity_;
  t->time_to_live_ = time_to_live_;
  t->total_life_ = total_life_;
  t->colour_ = colour_;
  t->emitter_ = emitter_;
  t->rotation_ = rotation_;
}

}  // namespace particle_system
