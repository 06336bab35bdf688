/*
 * Pairs a retained sprite frame with its delay units.
 */
#include "engine/scene/animation_frame.h"

#include "engine/renderer/sprite_frame.h"

namespace engine {

AnimationFrame* AnimationFrame::create(SpriteFrame* frame, float delay_units) {
  if (!frame) return nullptr;
  auto* f = new AnimationFrame;
  f->setSpriteFrame(frame);
  f->delay_units_ = delay_units;
  f->autorelease();
  return f;
}

AnimationFrame::~AnimationFrame() { safeRelease(frame_); }

void AnimationFrame::setSpriteFrame(SpriteFrame* frame) {
  if (!frame || frame == frame_) return;
  // The new frame is retained before the old one goes, in case the old one held the last reference
  // to it.
  frame->retain();
  safeRelease(frame_);
  frame_ = frame;
}

}  // namespace engine
