// AnimationTrack: the keyframes of one animated thing (a bone for node tracks), kept sorted by
// time, and the map from the animation's global keyframe times to this track's keyframes.
//
// Index map: with the animation's global time list T of n times the map has n + 1 entries and
// map[j] is the index of the track's first keyframe with time > T[j - 1] (map[0] = 0), which
// is its first keyframe not before any time t with T[j - 1] < t <= T[j].
//
// Owned by its KAnimation; owns its keyframes. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mesh/time_index.h"
#include "mesh/transform_key_frame.h"

namespace mesh {

class KAnimation;

class AnimationTrack {
 public:
  AnimationTrack(KAnimation* parent, std::uint16_t handle);
  virtual ~AnimationTrack();
  AnimationTrack(const AnimationTrack&) = delete;
  AnimationTrack& operator=(const AnimationTrack&) = delete;

  virtual unsigned getNumKeyFrames() const;
  virtual TransformKeyFrame* getKeyFrame(unsigned index) const;
  // The keyframes around the time: k1 at or before it, k2 after it (k1 = k2 on a keyframe or
  // before the first one). Past the last keyframe the animation wraps: k1 is the last and k2
  // the first, taken at length + its time. OUT: k1, k2 (null without keyframes), firstIndex
  // (k1's index, when asked). Returns the ratio of the time between them.
  virtual float getKeyFramesAtTime(const TimeIndex& index, TransformKeyFrame** k1,
                                   TransformKeyFrame** k2, std::uint16_t* firstIndex) const;
  // Inserted after any keyframes of the same time; the animation's time list becomes dirty.
  virtual TransformKeyFrame* createKeyFrame(float time);
  virtual void removeKeyFrame(unsigned index);
  virtual void removeAllKeyFrames();
  // OUT: out, the pose between the keyframes around the time.
  virtual void getInterpolatedKeyFrame(const TimeIndex& index, TransformKeyFrame* out) const = 0;
  // Adds this track's keyframe times to the sorted list, leaving out times already there.
  virtual void _collectKeyFrameTimes(std::vector<float>& times) const;
  virtual void _buildKeyFrameIndexMap(const std::vector<float>& times);

  std::uint16_t getHandle() const { return handle_; }
  KAnimation* getParent() const { return parent_; }

 protected:
  virtual TransformKeyFrame* createKeyFrameImpl(float time);

  KAnimation* parent_;
  std::uint16_t handle_;
  std::vector<std::unique_ptr<TransformKeyFrame>> keyframes_;
  std::vector<unsigned> index_map_;
};

}  // namespace mesh
