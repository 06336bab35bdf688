// NodeAnimationTrack: the keyframes of one bone, and how a pose is written into a bone.
#pragma once

#include "mesh/animation_track.h"

namespace mesh {

class Bone;

class NodeAnimationTrack : public AnimationTrack {
 public:
  NodeAnimationTrack(KAnimation* parent, std::uint16_t handle, Bone* bone);

  // Rotation blended component-wise (not normalised), translation and scale linearly; a
  // ratio of 0 gives k1 exactly.
  void getInterpolatedKeyFrame(const TimeIndex& index, TransformKeyFrame* out) const override;
  // Replaces the bone's pose with the interpolated one scaled by weight: position =
  // translation x weight, orientation = identity blended towards the rotation by weight,
  // scale = (scale - 1) x weight + 1. Nothing without keyframes, bone or weight.
  void applyToNode(Bone* bone, const TimeIndex& index, float weight) const;

  Bone* getAssociatedNode() const { return bone_; }
  void setAssociatedNode(Bone* bone) { bone_ = bone; }

 private:
  Bone* bone_;
};

}  // namespace mesh
