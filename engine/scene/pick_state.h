// PickState: what a scene hands its visit for culling and deferred picking. While `active`, a
// node whose pick type is not 0 is culled when its bounding box (in its parent's space) misses
// the visible world rectangle; a drawn one whose pick type shares a bit with `query_mask` and
// whose box holds `query_point` goes to `push_intersect` while a query is pending.
//
// The scene keeps one PickState and refreshes its fields each frame, so that visiting costs no
// allocation; the visit only reads it.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/math/rect.h"
#include "engine/math/vec2.h"

namespace engine {

class Node;

struct PickState {
  bool active = false;
  bool query_pending = false;
  Vec2 query_point;
  Rect visible_world_rect;
  std::uint32_t query_mask = 0;
  std::function<void(Node*)> push_intersect;
};

}  // namespace engine
