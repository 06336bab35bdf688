/*
 * Keeps an animation's playback position within its length and moves the parent set's dirty count
 * when the pose may change. The setters for time, weight and mask write first and then go through
 * notifyIfEnabled, so a disabled state changes silently. Enabling goes to the set's own handler
 * instead, which also reorders its enabled list. A state with a null parent works the same but
 * reports to nobody.
 */
#include "mesh/animation_state.h"

#include <algorithm>
#include <cmath>

#include "mesh/animation_state_set.h"

namespace mesh {

AnimationState::AnimationState(const std::string& animName, AnimationStateSet* parent,
                               float timePos, float length, float weight, bool enabled)
    : name_(animName),
      parent_(parent),
      time_pos_(timePos),
      length_(length),
      weight_(weight),
      enabled_(enabled) {
  if (parent_) parent_->_notifyDirty();
}

AnimationState::AnimationState(AnimationStateSet* parent, const AnimationState& other)
    : name_(other.name_),
      parent_(parent),
      time_pos_(other.time_pos_),
      length_(other.length_),
      weight_(other.weight_),
      enabled_(other.enabled_),
      loop_(other.loop_) {
  // The mask is cloned, so each state can change its own. No mask stays no mask.
  if (other.blend_mask_) blend_mask_ = std::make_unique<BoneBlendMask>(*other.blend_mask_);
  if (parent_) parent_->_notifyDirty();
}

AnimationState::~AnimationState() = default;

void AnimationState::notifyIfEnabled() {
  if (enabled_ && parent_) parent_->_notifyDirty();
}

void AnimationState::setTimePosition(float t) {
  if (t == time_pos_) return;
  if (loop_) {
    // A state of no length has only the time 0 (fmod would give NaN).
    if (length_ > 0.0f) {
      // fmod keeps the sign of t: with length 2, a time of 5 gives 1, while -0.5 stays -0.5 until
      // the next line lifts it to 1.5.
      t = std::fmod(t, length_);
      if (t < 0.0f) t += length_;
    } else {
      t = 0.0f;
    }
  } else {
    // The inner max makes a negative length act as 0, so the result cannot fall below 0.
    t = std::min(std::max(t, 0.0f), std::max(length_, 0.0f));
  }
  time_pos_ = t;
  notifyIfEnabled();
}

void AnimationState::setWeight(float weight) {
  weight_ = weight;
  notifyIfEnabled();
}

void AnimationState::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (parent_) parent_->_notifyAnimationStateEnabled(this, enabled);
}

void AnimationState::copyStateFrom(const AnimationState& other) {
  time_pos_ = other.time_pos_;
  length_ = other.length_;
  weight_ = other.weight_;
  enabled_ = other.enabled_;
  loop_ = other.loop_;
  if (parent_) parent_->_notifyDirty();
}

bool AnimationState::operator==(const AnimationState& o) const {
  // The blend mask and the parent are not compared: states that differ only there are equal.
  return name_ == o.name_ && enabled_ == o.enabled_ && time_pos_ == o.time_pos_ &&
         weight_ == o.weight_ && length_ == o.length_ && loop_ == o.loop_;
}

void AnimationState::createBlendMask(std::size_t count, float initialWeight) {
  if (blend_mask_) return;
  blend_mask_ =
      std::make_unique<BoneBlendMask>(count, initialWeight >= 0.0f ? initialWeight : 0.0f);
  notifyIfEnabled();
}

void AnimationState::destroyBlendMask() {
  blend_mask_.reset();
  notifyIfEnabled();
}

float AnimationState::getBlendMaskEntry(std::size_t index) const {
  // A bone without an entry counts fully.
  return blend_mask_ && index < blend_mask_->size() ? (*blend_mask_)[index] : 1.0f;
}

void AnimationState::setBlendMaskEntry(std::size_t index, float weight) {
  if (!blend_mask_ || index >= blend_mask_->size()) return;
  (*blend_mask_)[index] = weight;
  notifyIfEnabled();
}

void AnimationState::_setBlendMask(const BoneBlendMask& mask) {
  // An existing mask keeps its size: of 5 weights given to a mask of 3, the first 3 are taken; 2
  // weights leave its third entry as it was.
  if (!blend_mask_) blend_mask_ = std::make_unique<BoneBlendMask>(mask.size(), 0.0f);
  std::copy_n(mask.begin(), std::min(mask.size(), blend_mask_->size()), blend_mask_->begin());
  notifyIfEnabled();
}

}  // namespace mesh
