/*
 * Reads a skeleton stream level by level and builds the bones and animations in the given Skeleton
 * as it goes. importSkeleton dispatches the top-level chunks; readAnimation and readAnimationTrack
 * take runs of child chunks and step back over the first header that is not theirs. The methods
 * share the buffer's read position, so each must consume its own fields in file order. The binding
 * pose and the consistency report come last, once the bones are complete.
 */
#include "mesh/skeleton_serializer.h"

#include <string>

#include "engine/base/log.h"
#include "mesh/k_animation.h"
#include "mesh/skeleton.h"

namespace mesh {

SkeletonSerializer::SkeletonSerializer() { version_ = kVersion; }
SkeletonSerializer::~SkeletonSerializer() = default;

void SkeletonSerializer::importSkeleton(core::ByteBuffer* buf, Skeleton* skeleton) {
  if (!readFileHeader(buf)) {
    engine::log("SkeletonSerializer: %s: header is not \"%s\", reading on", skeleton->GetName(),
                kVersion);
  }
  while (!eof(buf)) {
    const std::uint32_t before = buf->readPos();
    const std::uint16_t id = readChunk(buf);
    // Without progress eof() would stay false and the loop would not end.
    if (buf->readPos() == before) break;  // a cut header at the very end
    if (id == SKELETON_BONE) {
      readBone(buf, skeleton);
    } else if (id == SKELETON_ANIMATION) {
      readAnimation(buf, skeleton);
    } else {
      skipChunkBody(buf);
    }
  }
  skeleton->SetBindingPose();
  reportLooseEnds(skeleton);
}

void SkeletonSerializer::readBone(core::ByteBuffer* buf, Skeleton* skeleton) {
  std::uint16_t handle = 0;
  readShorts(buf, &handle, 1);
  Bone* bone = skeleton->createBone(handle);
  // Receives the fields of a refused handle, which must still be read so that the next chunk
  // header lines up.
  Bone refused(handle);
  if (!bone) {
    engine::log("SkeletonSerializer: %s: bone handle %u refused", skeleton->GetName(),
                unsigned(handle));
    bone = &refused;
  }
  // Starting from the bone's own defaults lets fields missing from a cut file keep them.
  engine::Vec3 position = bone->getPosition(), scale = bone->getScale();
  engine::Quaternion orientation = bone->getOrientation();
  readObject(buf, position);
  readObject(buf, orientation);
  readObject(buf, scale);
  bone->setPosition(position);
  bone->setOrientation(orientation);
  bone->setScale(scale);
}

void SkeletonSerializer::readAnimation(core::ByteBuffer* buf, Skeleton* skeleton) {
  const std::string name = readString(buf);
  float length = 0.0f;
  readFloats(buf, &length, 1);
  KAnimation* anim = skeleton->createAnimation(name, length);
  while (!eof(buf)) {
    if (readChunkMarked(buf) != SKELETON_ANIMATION_TRACK) {
      // Gives the foreign header back: when a bone chunk follows the last track, importSkeleton
      // reads its id again and dispatches it.
      stepBack(buf);
      return;
    }
    readAnimationTrack(buf, anim, skeleton);
  }
}

void SkeletonSerializer::readAnimationTrack(core::ByteBuffer* buf, KAnimation* anim,
                                            Skeleton* skeleton) {
  std::uint16_t handle = 0;
  readShorts(buf, &handle, 1);
  // The bone is null if no chunk for this handle came earlier in the stream; the track is created
  // all the same, so its keyframes are still consumed.
  NodeAnimationTrack* track = anim->createNodeTrack(handle, skeleton->getBone(handle));
  while (!eof(buf)) {
    if (readChunkMarked(buf) != SKELETON_ANIMATION_TRACK_KEYFRAME) {
      stepBack(buf);
      return;
    }
    readKeyFrame(buf, track);
  }
}

void SkeletonSerializer::readKeyFrame(core::ByteBuffer* buf, NodeAnimationTrack* track) {
  float time = 0.0f;
  readFloats(buf, &time, 1);
  TransformKeyFrame* kf = track->createKeyFrame(time);
  // The file order differs from the field order in TransformKeyFrame, so these reads must not be
  // rearranged to match the struct.
  readObject(buf, kf->rotation);
  readObject(buf, kf->translation);
  readObject(buf, kf->scale);
}

// Only logs and changes nothing. Handles 0, 1 and 3 make four slots with one gap, reported as 1 of
// 4.
void SkeletonSerializer::reportLooseEnds(const Skeleton* skeleton) const {
  unsigned gaps = 0;
  for (std::uint16_t h = 0, n = skeleton->getNumBones(); h < n; ++h)
    if (!skeleton->getBone(h)) ++gaps;
  if (gaps) {
    engine::log(
        "SkeletonSerializer: %s: %u of %u bone handles unused; their matrices stay "
        "identity",
        skeleton->GetName(), gaps, unsigned(skeleton->getNumBones()));
  }
  for (std::uint16_t i = 0, n = skeleton->getNumAnimations(); i < n; ++i) {
    const KAnimation* anim = skeleton->getAnimation(i);
    for (const auto& t : anim->getNodeTracks()) {
      if (skeleton->getBone(t.first)) continue;
      engine::log(
          "SkeletonSerializer: %s: animation %s moves bone %u, which the skeleton "
          "lacks; the track is not applied",
          skeleton->GetName(), anim->getName().c_str(), unsigned(t.first));
    }
  }
}

}  // namespace mesh
