// AABB: an axis-aligned box in map space, given by its two corners. Map objects are flat
// (z from 0 to 0); the area-of-interest structure thickens flat axes itself.
#pragma once

#include "engine/math/vec3.h"

namespace world {

struct AABB {
  engine::Vec3 min;
  engine::Vec3 max;

  constexpr AABB() = default;
  constexpr AABB(const engine::Vec3& min_, const engine::Vec3& max_) : min(min_), max(max_) {}
};

}  // namespace world
