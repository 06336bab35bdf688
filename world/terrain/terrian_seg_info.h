// TerrianSegInfo: one map object of a terrain file as the map keeps it: its box in map pixels
// (y up), what it shows and how, and the node made for it while it is within the camera's
// area. Owned by the map; the terrain loader fills a fresh record after CreateTile.
#pragma once

#include <cstdint>

#include "core/cry_stack_string.h"
#include "engine/math/quaternion.h"
#include "engine/math/vec2.h"
#include "world/aoi/aabb.h"

namespace engine {
class Node;
}

namespace world {

// What a map object shows: 0 and 4 nothing, 1 an animated picture, 3 a still picture, 5 a
// particle effect. Anything else is a format error.
enum TerrianType : int {
  kTerrianNone = 0,
  kTerrianAnimation = 1,
  kTerrianPicture = 3,
  kTerrianNothing = 4,
  kTerrianParticle = 5,
};

struct TerrianSegInfo {
  AABB box;
  std::uint32_t handle = 0xFFFFFFFFu;  // in the area-of-interest structure
  int type = kTerrianNone;
  core::CryStackStringT<char, 64> name;
  core::CryStackStringT<char, 256> resource;
  engine::Vec2 position;
  engine::Vec2 scale{1.0f, 1.0f};
  engine::Quaternion orientation;
  int out_layer = 0;  // render group id
  int show_level = 1;
  bool rendered = false;
  engine::Node* node = nullptr;  // one reference while rendered
  unsigned picture_request = 0;  // a still picture's request; it holds the picture while shown
  // The object's number in the area-of-interest ids: fixed for its life, so deleting other
  // objects (which moves list positions) never makes an event name the wrong object.
  std::uint32_t slot = 0;
};

}  // namespace world
