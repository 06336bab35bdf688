/*
 * Blends the two keyframes around a time into one pose and writes that pose, scaled by a weight,
 * into a bone.
 */
#include "mesh/node_animation_track.h"

#include "mesh/bone.h"
#include "mesh/mesh_math.h"

namespace mesh {

NodeAnimationTrack::NodeAnimationTrack(KAnimation* parent, std::uint16_t handle, Bone* bone)
    : AnimationTrack(parent, handle), bone_(bone) {}

void NodeAnimationTrack::getInterpolatedKeyFrame(const TimeIndex& index,
                                                 TransformKeyFrame* out) const {
  TransformKeyFrame *k1 = nullptr, *k2 = nullptr;
  const float r = getKeyFramesAtTime(index, &k1, &k2, nullptr);
  if (!k1) return;
  // k2 is used only past this branch, where the ratio is not 0.
  if (r == 0.0f) {
    out->rotation = k1->rotation;
    out->translation = k1->translation;
    out->scale = k1->scale;
    return;
  }
  out->rotation = lerp(k1->rotation, k2->rotation, r);
  out->translation = lerp(k1->translation, k2->translation, r);
  out->scale = lerp(k1->scale, k2->scale, r);
}

void NodeAnimationTrack::applyToNode(Bone* bone, const TimeIndex& index, float weight) const {
  if (keyframes_.empty() || weight == 0.0f || !bone) return;
  // If no keyframe is found, k keeps the values its constructor gave it.
  TransformKeyFrame k(index.time);
  getInterpolatedKeyFrame(index, &k);
  bone->setPosition(k.translation * weight);
  bone->setOrientation(lerp(engine::Quaternion(), k.rotation, weight));
  const engine::Vec3 one(1.0f, 1.0f, 1.0f);
  engine::Vec3 scale = k.scale;
  // Scaling works on the distance from one: a scale of 3 at weight 0.5 gives (3 - 1) x 0.5 + 1 =
  // 2.
  if (scale != one && weight != 1.0f) scale = (scale - one) * weight + one;
  bone->setScale(scale);
}

}  // namespace mesh
