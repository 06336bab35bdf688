/*
 * Poses a skeleton by sampling one track per bone at a single moment. A lookup first brings the
 * time within the length and turns it into a position in the merged list of key times; that one
 * TimeIndex then serves all the tracks. Changes to the tracks only set dirty_, and the next lookup
 * rebuilds the list.
 */
#include "mesh/k_animation.h"

#include <algorithm>
#include <cmath>

#include "mesh/skeleton.h"

namespace mesh {

KAnimation::KAnimation(const std::string& name, float length) : name_(name), length_(length) {}

KAnimation::~KAnimation() = default;

NodeAnimationTrack* KAnimation::createNodeTrack(std::uint16_t handle, Bone* bone) {
  auto& slot = tracks_[handle];
  // Replacing a track destroys the old one, so pointers to it taken earlier become invalid.
  slot = std::make_unique<NodeAnimationTrack>(this, handle, bone);
  dirty_ = true;
  return slot.get();
}

bool KAnimation::hasNodeTrack(std::uint16_t handle) const { return tracks_.count(handle) != 0; }

NodeAnimationTrack* KAnimation::getNodeTrack(std::uint16_t handle) const {
  auto it = tracks_.find(handle);
  return it == tracks_.end() ? nullptr : it->second.get();
}

void KAnimation::destroyNodeTrack(std::uint16_t handle) {
  if (tracks_.erase(handle)) dirty_ = true;
}

void KAnimation::destroyAllNodeTracks() {
  tracks_.clear();
  dirty_ = true;
}

void KAnimation::buildKeyFrameTimeList() {
  times_.clear();
  // Two passes, because the index maps need the finished list of times.
  for (const auto& t : tracks_) t.second->_collectKeyFrameTimes(times_);
  for (const auto& t : tracks_) t.second->_buildKeyFrameIndexMap(times_);
  dirty_ = false;
}

TimeIndex KAnimation::_getTimeIndex(float time) {
  if (dirty_) buildKeyFrameTimeList();
  // With length 2, time 5 becomes 5 - 2 x 2 = 1; a time equal to the length is kept.
  if (time > length_ && length_ > 0.0f) time -= std::trunc(time / length_) * length_;
  auto it = std::lower_bound(times_.begin(), times_.end(), time);
  return TimeIndex(time, int(it - times_.begin()));
}

void KAnimation::apply(Skeleton* skeleton, float time, float weight) {
  apply(skeleton, time, weight, nullptr);
}

void KAnimation::apply(Skeleton* skeleton, float time, float weight,
                       const std::vector<float>* blendMask) {
  const TimeIndex index = _getTimeIndex(time);
  for (const auto& t : tracks_) {
    Bone* bone = skeleton ? skeleton->getBone(t.first) : nullptr;
    float w = weight;
    if (blendMask && t.first < blendMask->size()) w = weight * (*blendMask)[t.first];
    t.second->applyToNode(bone, index, w);
  }
}

}  // namespace mesh
