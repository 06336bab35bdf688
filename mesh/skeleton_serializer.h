// SkeletonSerializer: reads a skeleton file ("[Serializer_v1.10]") into a Skeleton. Lives only
// for one parse, on the thread presenting the skeleton (the main thread).
//
// File: u16 0x1000, the version text, then until the end chunks of two kinds:
//   0x2000 bone        u16 handle, position (3 f32), orientation (x, y, z, w), scale (3 f32)
//   0x4000 animation   name text, f32 length, then a run of
//     0x4100 track       u16 bone handle, then a run of
//       0x4110 keyframe    f32 time, rotation (x, y, z, w), translation (3 f32), scale (3 f32)
//   A run ends at the first chunk of another id, which the level above reads again.
//
// A wrong header is not an error: the chunks after it are read all the same. Other chunk ids
// at the top level are passed over whole (their length says how far). Numbers past the end
// keep their defaults. A bone handle gap or a track naming a bone the skeleton lacks is kept
// (see Skeleton) and logged with "SkeletonSerializer:".
#pragma once

#include <cstdint>

#include "mesh/serializer.h"

namespace mesh {

class KAnimation;
class NodeAnimationTrack;
class Skeleton;

class SkeletonSerializer : public Serializer {
 public:
  static constexpr const char* kVersion = "[Serializer_v1.10]";
  enum ChunkId : std::uint16_t {
    SKELETON_BONE = 0x2000,
    SKELETON_ANIMATION = 0x4000,
    SKELETON_ANIMATION_TRACK = 0x4100,
    SKELETON_ANIMATION_TRACK_KEYFRAME = 0x4110,
  };

  SkeletonSerializer();
  ~SkeletonSerializer() override;

  void importSkeleton(core::ByteBuffer* buf, Skeleton* skeleton);

 protected:
  void readBone(core::ByteBuffer* buf, Skeleton* skeleton);
  void readAnimation(core::ByteBuffer* buf, Skeleton* skeleton);
  void readAnimationTrack(core::ByteBuffer* buf, KAnimation* anim, Skeleton* skeleton);
  void readKeyFrame(core::ByteBuffer* buf, NodeAnimationTrack* track);

 private:
  // Logs bone handle gaps and tracks whose bone the skeleton lacks.
  void reportLooseEnds(const Skeleton* skeleton) const;
};

}  // namespace mesh
