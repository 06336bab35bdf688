/*
 * Serializes the records into one byte string, with keyframe chunks inside tracks and tracks
 * inside animations. Bones go first so that readAnimationTrack finds them when it creates a track.
 * Records are not checked here: a bone with handle 0xFFFF is written and then refused on loading.
 */
#include "mesh/skeleton_writer.h"

#include "mesh/chunk_writer.h"
#include "mesh/skeleton_serializer.h"

namespace mesh {

namespace {
void vec3(ChunkWriter& w, const engine::Vec3& v) {
  w.f32(v.x);
  w.f32(v.y);
  w.f32(v.z);
}
// The scalar part goes last, as the file format lays down.
void quat(ChunkWriter& w, const engine::Quaternion& q) {
  w.f32(q.x);
  w.f32(q.y);
  w.f32(q.z);
  w.f32(q.w);
}
}  // namespace

std::string SkeletonWriter::Write() const {
  using S = SkeletonSerializer;
  ChunkWriter w;
  w.fileHeader(S::kVersion);
  for (const BoneRecord& b : bones) {
    w.begin(S::SKELETON_BONE);
    w.u16(b.handle);
    vec3(w, b.position);
    quat(w, b.orientation);
    vec3(w, b.scale);
    w.end();
  }
  for (const AnimationRecord& a : animations) {
    w.begin(S::SKELETON_ANIMATION);
    w.text(a.name);
    w.f32(a.length);
    for (const TrackRecord& t : a.tracks) {
      w.begin(S::SKELETON_ANIMATION_TRACK);
      w.u16(t.handle);
      for (const KeyFrameRecord& k : t.keyframes) {
        w.begin(S::SKELETON_ANIMATION_TRACK_KEYFRAME);
        w.f32(k.time);
        quat(w, k.rotation);
        vec3(w, k.translation);
        vec3(w, k.scale);
        w.end();
      }
      w.end();
    }
    w.end();
  }
  return w.data();
}

}  // namespace mesh
