// AnimationState: how one animation of an entity plays: time position, length, weight, loop
// and enabled flags and an optional per-bone blend mask. Owned by its AnimationStateSet, which
// it tells about every change that alters the pose (time, weight or mask of an enabled
// state) and about enabling. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mesh {

class AnimationStateSet;

class AnimationState {
 public:
  using BoneBlendMask = std::vector<float>;

  // Loop starts on; tells the parent it is dirty.
  AnimationState(const std::string& animName, AnimationStateSet* parent, float timePos,
                 float length, float weight = 1.0f, bool enabled = false);
  // A copy of `other` belonging to `parent`.
  AnimationState(AnimationStateSet* parent, const AnimationState& other);
  ~AnimationState();
  AnimationState& operator=(const AnimationState&) = delete;

  const std::string& getAnimationName() const { return name_; }
  float getTimePosition() const { return time_pos_; }
  // Looping: t wrapped into [0, length); otherwise clamped to [0, length].
  void setTimePosition(float t);
  void addTime(float dt) { setTimePosition(time_pos_ + dt); }
  bool hasEnded() const { return time_pos_ >= length_ && !loop_; }
  float getLength() const { return length_; }
  void setLength(float length) { length_ = length; }
  float getWeight() const { return weight_; }
  void setWeight(float weight);
  bool getEnabled() const { return enabled_; }
  // Always tells the set, so enabling an enabled state moves it to the end of the order.
  void setEnabled(bool enabled);
  bool getLoop() const { return loop_; }
  void setLoop(bool loop) { loop_ = loop; }
  AnimationStateSet* getParent() const { return parent_; }

  void copyStateFrom(const AnimationState& other);
  bool operator==(const AnimationState& o) const;
  bool operator!=(const AnimationState& o) const { return !(*this == o); }

  // When none exists: count entries of initialWeight (zeros when it is negative).
  void createBlendMask(std::size_t count, float initialWeight = 1.0f);
  void destroyBlendMask();
  bool hasBlendMask() const { return blend_mask_ != nullptr; }
  const BoneBlendMask* getBlendMask() const { return blend_mask_.get(); }
  float getBlendMaskEntry(std::size_t index) const;
  // An index beyond the mask is ignored.
  void setBlendMaskEntry(std::size_t index, float weight);
  // Creates the mask with the vector's size when absent, then copies what fits.
  void _setBlendMask(const BoneBlendMask& mask);

 private:
  void notifyIfEnabled();

  std::unique_ptr<BoneBlendMask> blend_mask_;
  std::string name_;
  AnimationStateSet* parent_;
  float time_pos_;
  float length_;
  float weight_;
  bool enabled_;
  bool loop_ = true;
};

}  // namespace mesh
