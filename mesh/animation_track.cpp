/*
 * Finds the two keyframes around a time and the ratio between them, by binary search or through a
 * prebuilt index map. _collectKeyFrameTimes merges the track's times into a sorted list, and
 * _buildKeyFrameIndexMap turns such a list into the map. Adding or removing keyframes tells the
 * parent but leaves the map as it is, so it must be rebuilt before a keyIndex is used again.
 */
#include "mesh/animation_track.h"

#include <algorithm>
#include <cmath>

#include "mesh/k_animation.h"

namespace mesh {

AnimationTrack::AnimationTrack(KAnimation* parent, std::uint16_t handle)
    : parent_(parent), handle_(handle) {}

AnimationTrack::~AnimationTrack() = default;

unsigned AnimationTrack::getNumKeyFrames() const { return unsigned(keyframes_.size()); }

TransformKeyFrame* AnimationTrack::getKeyFrame(unsigned index) const {
  return index < keyframes_.size() ? keyframes_[index].get() : nullptr;
}

float AnimationTrack::getKeyFramesAtTime(const TimeIndex& index, TransformKeyFrame** k1,
                                         TransformKeyFrame** k2, std::uint16_t* firstIndex) const {
  *k1 = *k2 = nullptr;
  if (keyframes_.empty()) return 0.0f;
  const float length = parent_ ? parent_->getLength() : 0.0f;
  float t = index.time;
  std::size_t at;
  // A negative keyIndex, or one beyond the map, asks for the search. Only that path wraps the
  // time; with a usable keyIndex the time is taken as given.
  if (index.keyIndex < 0 || std::size_t(index.keyIndex) >= index_map_.size()) {
    // Whole lengths are cut off: with length 2, a time of 5 becomes 1 and a time of 2 becomes 0.
    if (length > 0.0f) t = index.time - std::trunc(index.time / length) * length;
    auto it = std::lower_bound(
        keyframes_.begin(), keyframes_.end(), t,
        [](const std::unique_ptr<TransformKeyFrame>& k, float v) { return k->time < v; });
    at = std::size_t(it - keyframes_.begin());
  } else {
    at = index_map_[std::size_t(index.keyIndex)];
  }
  float t1, t2;
  std::size_t i1;
  // With length 2, keyframes at 0 and 1.5 and a time of 1.75, t2 is 2 and the ratio is 0.25 / 0.5
  // = 0.5.
  if (at >= keyframes_.size()) {
    *k2 = keyframes_.front().get();
    t2 = length + (*k2)->time;
    i1 = keyframes_.size() - 1;
    *k1 = keyframes_.back().get();
  } else {
    *k2 = keyframes_[at].get();
    t2 = (*k2)->time;
    i1 = (at > 0 && t < t2) ? at - 1 : at;
    *k1 = keyframes_[i1].get();
  }
  t1 = (*k1)->time;
  if (firstIndex) *firstIndex = static_cast<std::uint16_t>(i1);
  // Equal times, as when both pointers name one keyframe, would divide by zero.
  return t1 == t2 ? 0.0f : (t - t1) / (t2 - t1);
}

TransformKeyFrame* AnimationTrack::createKeyFrame(float time) {
  // A subclass can override the hook to make its own keyframe type; the vector owns the result
  // from the insert on.
  TransformKeyFrame* kf = createKeyFrameImpl(time);
  auto it = std::upper_bound(
      keyframes_.begin(), keyframes_.end(), time,
      [](float v, const std::unique_ptr<TransformKeyFrame>& k) { return v < k->time; });
  keyframes_.insert(it, std::unique_ptr<TransformKeyFrame>(kf));
  if (parent_) parent_->_keyFrameListChanged();
  return kf;
}

void AnimationTrack::removeKeyFrame(unsigned index) {
  if (index >= keyframes_.size()) return;
  keyframes_.erase(keyframes_.begin() + index);
  if (parent_) parent_->_keyFrameListChanged();
}

void AnimationTrack::removeAllKeyFrames() {
  keyframes_.clear();
  if (parent_) parent_->_keyFrameListChanged();
}

void AnimationTrack::_collectKeyFrameTimes(std::vector<float>& times) const {
  for (const auto& k : keyframes_) {
    auto it = std::lower_bound(times.begin(), times.end(), k->time);
    if (it == times.end() || *it != k->time) times.insert(it, k->time);
  }
}

void AnimationTrack::_buildKeyFrameIndexMap(const std::vector<float>& times) {
  // The extra entry serves times after the last one. Keyframes at 0 and 1 with times 0, 0.5 and 1
  // give the map 0, 1, 1, 2, where 2 means past the last keyframe.
  index_map_.assign(times.size() + 1, 0);
  std::size_t i = 0;
  for (std::size_t j = 0; j <= times.size(); ++j) {
    index_map_[j] = unsigned(i);
    if (j < times.size()) {
      while (i < keyframes_.size() && keyframes_[i]->time <= times[j]) ++i;
    }
  }
}

TransformKeyFrame* AnimationTrack::createKeyFrameImpl(float time) {
  return new TransformKeyFrame(time);
}

}  // namespace mesh
