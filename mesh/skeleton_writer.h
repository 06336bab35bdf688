// SkeletonWriter: writes skeleton files that SkeletonSerializer reads (bones, then animations
// with their tracks and keyframes). Test fixtures and benchmarks make their skeletons with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/quaternion.h"
#include "engine/math/vec3.h"

namespace mesh {

class SkeletonWriter {
 public:
  struct BoneRecord {
    std::uint16_t handle = 0;
    engine::Vec3 position{0.0f, 0.0f, 0.0f};
    engine::Quaternion orientation;
    engine::Vec3 scale{1.0f, 1.0f, 1.0f};
  };
  struct KeyFrameRecord {
    float time = 0.0f;
    engine::Quaternion rotation;
    engine::Vec3 translation{0.0f, 0.0f, 0.0f};
    engine::Vec3 scale{1.0f, 1.0f, 1.0f};
  };
  struct TrackRecord {
    std::uint16_t handle = 0;
    std::vector<KeyFrameRecord> keyframes;
  };
  struct AnimationRecord {
    std::string name;
    float length = 0.0f;
    std::vector<TrackRecord> tracks;
  };

  std::string Write() const;

  std::vector<BoneRecord> bones;
  std::vector<AnimationRecord> animations;
};

}  // namespace mesh
