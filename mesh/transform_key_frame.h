// TransformKeyFrame: one pose of a bone at a time of its animation track.
#pragma once

#include "engine/math/quaternion.h"
#include "engine/math/vec3.h"

namespace mesh {

struct TransformKeyFrame {
  explicit TransformKeyFrame(float t = 0.0f) : time(t) {}

  float time;
  engine::Vec3 translation{0.0f, 0.0f, 0.0f};
  engine::Vec3 scale{1.0f, 1.0f, 1.0f};
  engine::Quaternion rotation;  // identity
};

}  // namespace mesh
