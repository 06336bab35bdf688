// AnimationStateSet: the animation states of one entity by name, and the enabled ones in the
// order in which they were enabled (the order a skeleton applies them in). Owns its states.
// The dirty frame number moves on with every change that alters the pose. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mesh/animation_state.h"

namespace mesh {

class AnimationStateSet {
 public:
  AnimationStateSet();
  // Copies every state (belonging to the new set) and the enabled order.
  AnimationStateSet(const AnimationStateSet& other);
  AnimationStateSet& operator=(const AnimationStateSet&) = delete;
  ~AnimationStateSet();

  // Stored under the name, replacing a state of that name; an enabled state joins the end of
  // the enabled order.
  AnimationState* createAnimationState(const std::string& name, float timePos, float length,
                                       float weight = 1.0f, bool enabled = false);
  AnimationState* getAnimationState(const std::string& name) const;
  bool hasAnimationState(const std::string& name) const;
  void removeAnimationState(const std::string& name);
  void removeAllAnimationStates();

  const std::map<std::string, std::unique_ptr<AnimationState>>& getAnimationStates() const {
    return states_;
  }
  const std::vector<AnimationState*>& getEnabledAnimationStates() const { return enabled_; }
  bool hasEnabledAnimationState() const { return !enabled_.empty(); }

  void _notifyDirty() { ++dirty_frame_; }
  int getDirtyFrameNumber() const { return dirty_frame_; }
  // Takes the state out of the enabled order and, when enabled, puts it at the end.
  void _notifyAnimationStateEnabled(AnimationState* state, bool enabled);

 private:
  int dirty_frame_ = -1;
  std::map<std::string, std::unique_ptr<AnimationState>> states_;
  std::vector<AnimationState*> enabled_;
};

}  // namespace mesh
