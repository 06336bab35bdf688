/*
 * Keeps the states in a map that owns them, beside a vector of plain pointers that holds the
 * enabled order. A pointer is valid only while the map holds its state, so removal clears it from
 * the vector before the map destroys the state.
 */
#include "mesh/animation_state_set.h"

#include <algorithm>

namespace mesh {

AnimationStateSet::AnimationStateSet() = default;

AnimationStateSet::AnimationStateSet(const AnimationStateSet& other)
    : dirty_frame_(other.dirty_frame_) {
  for (const auto& s : other.states_)
    states_[s.first] = std::make_unique<AnimationState>(this, *s.second);
  // The source's pointers name its own states, so each is looked up by name in the new map.
  // Walking the vector keeps the enabling order, which the map's name order would lose.
  for (const AnimationState* e : other.enabled_) {
    auto it = states_.find(e->getAnimationName());
    if (it != states_.end()) enabled_.push_back(it->second.get());
  }
}

AnimationStateSet::~AnimationStateSet() = default;

AnimationState* AnimationStateSet::createAnimationState(const std::string& name, float timePos,
                                                        float length, float weight, bool enabled) {
  removeAnimationState(name);
  auto state = std::make_unique<AnimationState>(name, this, timePos, length, weight, enabled);
  AnimationState* raw = state.get();
  states_[name] = std::move(state);
  // The constructor sets the flag but does not touch the order, so the state joins it here.
  if (enabled) _notifyAnimationStateEnabled(raw, true);
  return raw;
}

AnimationState* AnimationStateSet::getAnimationState(const std::string& name) const {
  auto it = states_.find(name);
  return it == states_.end() ? nullptr : it->second.get();
}

bool AnimationStateSet::hasAnimationState(const std::string& name) const {
  return states_.count(name) != 0;
}

void AnimationStateSet::removeAnimationState(const std::string& name) {
  auto it = states_.find(name);
  if (it == states_.end()) return;
  enabled_.erase(std::remove(enabled_.begin(), enabled_.end(), it->second.get()), enabled_.end());
  states_.erase(it);
}

void AnimationStateSet::removeAllAnimationStates() {
  enabled_.clear();
  states_.clear();
}

void AnimationStateSet::_notifyAnimationStateEnabled(AnimationState* state, bool enabled) {
  // Erasing first keeps a state from being listed twice: enabling A in [A, B] gives [B, A].
  enabled_.erase(std::remove(enabled_.begin(), enabled_.end(), state), enabled_.end());
  if (enabled) enabled_.push_back(state);
  _notifyDirty();
}

}  // namespace mesh
