// SceneObjectInfo: a logical object of the map (a creature, a zone) as the area-of-interest
// structure sees it: a box around a centre and the two script ids told on enter and leave.
#pragma once

#include <cstdint>

#include "engine/math/vec2.h"
#include "world/aoi/aabb.h"

namespace world {

// Kinds of logical objects: objects pair with the camera's area, zones with the main role's.
enum SAPObjType : int { kSAPObject = 1, kSAPZone = 2 };

struct SceneObjectInfo {
  int kind = kSAPObject;
  std::int32_t first = 0;
  std::int32_t second = 0;
  engine::Vec2 centre;
  engine::Vec2 half_size;
  bool active = false;
  AABB box;
  std::uint32_t handle = 0xFFFFFFFFu;
};

}  // namespace world
