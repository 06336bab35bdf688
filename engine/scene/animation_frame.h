// AnimationFrame: one frame of an animation: a sprite frame (retained) shown for `delay units`
// (1.0 unless the animation has custom timing; the animation turns units into seconds).
#pragma once

#include "engine/base/ref.h"

namespace engine {

class SpriteFrame;

class AnimationFrame : public Ref {
 public:
  // Autoreleased; null without a sprite frame.
  static AnimationFrame* create(SpriteFrame* frame, float delay_units);

  SpriteFrame* getSpriteFrame() const { return frame_; }
  void setSpriteFrame(SpriteFrame* frame);
  float getDelayUnits() const { return delay_units_; }
  void setDelayUnits(float units) { delay_units_ = units; }
  AnimationFrame* clone() const { return create(frame_, delay_units_); }

 protected:
  AnimationFrame() = default;
  ~AnimationFrame() override;

 private:
  SpriteFrame* frame_ = nullptr;  // retained
  float delay_units_ = 1.0f;
};

}  // namespace engine
