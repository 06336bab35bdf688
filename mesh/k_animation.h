// KAnimation: a keyframe animation of a skeleton: a name, a length in seconds and one node
// track per animated bone, ordered by bone handle. Owned by its Skeleton; owns its tracks.
//
// The global keyframe time list (every track's times, ascending, no duplicates) and each
// track's index map are rebuilt lazily at the first time lookup after any change of keyframes
// or tracks. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mesh/node_animation_track.h"
#include "mesh/time_index.h"

namespace mesh {

class Bone;
class Skeleton;

class KAnimation {
 public:
  KAnimation(const std::string& name, float length);
  ~KAnimation();
  KAnimation(const KAnimation&) = delete;
  KAnimation& operator=(const KAnimation&) = delete;

  const std::string& getName() const { return name_; }
  float getLength() const { return length_; }
  void setLength(float length) { length_ = length; }

  // A new track for the handle, associated with the bone (may be null); replaces an existing
  // track of that handle.
  NodeAnimationTrack* createNodeTrack(std::uint16_t handle, Bone* bone);
  bool hasNodeTrack(std::uint16_t handle) const;
  NodeAnimationTrack* getNodeTrack(std::uint16_t handle) const;
  std::uint16_t getNumNodeTracks() const { return std::uint16_t(tracks_.size()); }
  const std::map<std::uint16_t, std::unique_ptr<NodeAnimationTrack>>& getNodeTracks() const {
    return tracks_;
  }
  void destroyNodeTrack(std::uint16_t handle);
  void destroyAllNodeTracks();

  // The time brought into [0, length] when past the length, with its global keyframe index.
  TimeIndex _getTimeIndex(float time);
  void buildKeyFrameTimeList();
  const std::vector<float>& getKeyFrameTimes() const { return times_; }
  void _keyFrameListChanged() { dirty_ = true; }

  // Writes every track's pose at `time` into the skeleton's bone of the track's handle (so a
  // SkeletonInstance receives it in its own bones), with `weight`, or weight x mask[handle]
  // when a blend mask is given (a handle beyond the mask takes the weight unmasked).
  void apply(Skeleton* skeleton, float time, float weight);
  void apply(Skeleton* skeleton, float time, float weight, const std::vector<float>* blendMask);

  void optimise(bool /*discardIdentityNodeTracks*/) {}

 private:
  std::string name_;
  float length_;
  std::map<std::uint16_t, std::unique_ptr<NodeAnimationTrack>> tracks_;
  std::vector<float> times_;
  bool dirty_ = false;
};

}  // namespace mesh
