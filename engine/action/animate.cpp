/*
 * Turns progress over the whole action into a position within one loop and shows the last frame
 * whose start has been reached. create() works out the frame starts once, startWithTarget() resets
 * the position, and update() moves only forward through the frames until a new loop begins.
 */
#include "engine/action/animate.h"

#include <cmath>
#include <vector>

#include "engine/renderer/sprite_frame.h"
#include "engine/scene/animation.h"
#include "engine/scene/animation_frame.h"
#include "engine/scene/sprite.h"

namespace engine {

Animate* Animate::create(Animation* animation) {
  if (!animation) return nullptr;
  auto* a = new Animate;
  animation->retain();
  a->animation_ = animation;
  const unsigned int loops = animation->getLoops() ? animation->getLoops() : 1u;
  a->initWithDuration(animation->getDuration() * float(loops));
  const float total = animation->getTotalDelayUnits();
  float units = 0.0f;
  for (const AnimationFrame* f : animation->getFrames()) {
    // Each start is the sum of the delays before it over the total: delays 1, 1 and 2 give 0, 0.25
    // and 0.5. update() indexes these by the animation's frame list, so no frame may be added to
    // it later.
    a->starts_.push_back(total > 0.0f ? units / total : 0.0f);
    units += f->getDelayUnits();
  }
  a->autorelease();
  return a;
}

Animate::~Animate() {
  safeRelease(original_);
  safeRelease(animation_);
}

Animate* Animate::clone() const { return create(animation_->clone()); }

Animate* Animate::reverse() const {
  std::vector<AnimationFrame*> frames;
  const auto& mine = animation_->getFrames();
  for (auto it = mine.rbegin(); it != mine.rend(); ++it) frames.push_back((*it)->clone());
  Animation* a = Animation::create(frames, animation_->getDelayPerUnit(), animation_->getLoops());
  a->setRestoreOriginalFrame(animation_->getRestoreOriginalFrame());
  return create(a);
}

void Animate::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  safeRelease(original_);
  if (auto* sprite = dynamic_cast<Sprite*>(target)) {
    if (animation_->getRestoreOriginalFrame() && sprite->getSpriteFrame()) {
      original_ = sprite->getSpriteFrame();
      original_->retain();
    }
  }
  next_ = 0;
  current_ = -1;
  executed_loops_ = 0;
}

void Animate::stop() {
  if (auto* sprite = dynamic_cast<Sprite*>(getTarget())) {
    if (animation_->getRestoreOriginalFrame() && original_) sprite->setSpriteFrame(original_);
  }
  safeRelease(original_);
  ActionInterval::stop();
}

void Animate::update(float t) {
  auto* sprite = dynamic_cast<Sprite*>(getTarget());
  const auto& frames = animation_->getFrames();
  if (!sprite || frames.empty()) return;
  const unsigned int loops = animation_->getLoops() ? animation_->getLoops() : 1u;
  // With 3 loops, progress 0.5 becomes 1.5, which is loop 1 at position 0.5. Progress 1 stays out
  // of this, as wrapping it would give 0 and lead back to the first frame.
  if (t < 1.0f) {
    t *= float(loops);
    const auto loop = static_cast<unsigned int>(t);
    if (loop > executed_loops_) {
      next_ = 0;
      ++executed_loops_;
    }
    t = std::fmod(t, 1.0f);
  }
  // At the very end (t = 1) every remaining frame is due, so the last one stays shown.
  const int n = int(frames.size());
  // Several frames can fall due in one update; only the last of them is shown.
  for (int i = next_; i < n; ++i) {
    if (starts_[std::size_t(i)] > t) break;
    current_ = i;
    next_ = i + 1;
  }
  // Compares with what the sprite shows now, so a frame set from elsewhere is replaced on the next
  // update.
  if (current_ >= 0 &&
      sprite->getSpriteFrame() != frames[std::size_t(current_)]->getSpriteFrame()) {
    sprite->setSpriteFrame(frames[std::size_t(current_)]->getSpriteFrame());
  }
}

}  // namespace engine
