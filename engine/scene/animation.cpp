/*
 * Builds an animation's frame list and keeps it owned. The factories start from an empty
 * autoreleased object and pass each frame through addFrame, which retains it and adds its units to
 * the total; the destructor gives those references back.
 */
#include "engine/scene/animation.h"

#include "engine/scene/animation_frame.h"

namespace engine {

Animation* Animation::create() {
  auto* a = new Animation;
  a->autorelease();
  return a;
}

Animation* Animation::create(const std::vector<AnimationFrame*>& frames, float delay_per_unit,
                             unsigned int loops) {
  Animation* a = create();
  for (AnimationFrame* f : frames) a->addFrame(f);
  a->setDelayPerUnit(delay_per_unit);
  a->loops_ = loops;
  return a;
}

Animation* Animation::createWithSpriteFrames(const std::vector<SpriteFrame*>& frames,
                                             float delay_per_unit, unsigned int loops) {
  Animation* a = create();
  for (SpriteFrame* f : frames) a->addSpriteFrame(f);
  a->setDelayPerUnit(delay_per_unit);
  a->loops_ = loops;
  return a;
}

Animation::~Animation() {
  for (AnimationFrame* f : frames_) f->release();
}

void Animation::addSpriteFrame(SpriteFrame* frame) {
  // AnimationFrame::create returns null for a null sprite frame and addFrame drops that null.
  addFrame(AnimationFrame::create(frame, 1.0f));
}

void Animation::addFrame(AnimationFrame* frame) {
  if (!frame) return;
  frame->retain();
  frames_.push_back(frame);
  // Units of 1.0 and 2.5 at 0.1 s per unit give a duration of 0.35 s.
  total_units_ += frame->getDelayUnits();
}

Animation* Animation::clone() const {
  Animation* a = create();
  // addFrame sums the units again, so the total is not copied below.
  for (const AnimationFrame* f : frames_) a->addFrame(f->clone());
  a->delay_per_unit_ = delay_per_unit_;
  a->loops_ = loops_;
  a->restore_original_frame_ = restore_original_frame_;
  a->loop_type_ = loop_type_;
  a->custom_time_ = custom_time_;
  return a;
}

}  // namespace engine
