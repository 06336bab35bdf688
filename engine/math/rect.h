// Rect: an axis-aligned rectangle given by its lower-left origin and its size (y up).
#pragma once

#include <algorithm>

#include "engine/math/size.h"
#include "engine/math/vec2.h"

namespace engine {

// Stores an origin and a size and derives the edges from them on each call, so changing either
// field moves the edges at once. The containment, overlap and union code works on those edges and
// expects a width and height of zero or more, as nothing here reorders a negative size.
struct Rect {
  Vec2 origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
  constexpr Rect(const Vec2& o, const Size& s) : origin(o), size(s) {}

  constexpr float getMinX() const { return origin.x; }
  constexpr float getMinY() const { return origin.y; }
  constexpr float getMaxX() const { return origin.x + size.width; }
  constexpr float getMaxY() const { return origin.y + size.height; }
  constexpr float getMidX() const { return origin.x + size.width * 0.5f; }
  constexpr float getMidY() const { return origin.y + size.height * 0.5f; }

  // Edges are inside: a point on the max edge is contained.
  constexpr bool containsPoint(const Vec2& p) const {
    return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
  }
  constexpr bool intersectsRect(const Rect& r) const {
    // Rules out the four ways of lying apart. Touching edges still intersect: x ranges 0..10 and
    // 10..20 meet if the y ranges do.
    return !(getMaxX() < r.getMinX() || r.getMaxX() < getMinX() || getMaxY() < r.getMinY() ||
             r.getMaxY() < getMinY());
  }
  // Smallest rectangle holding both.
  Rect unionWithRect(const Rect& r) const {
    // An empty rectangle still counts through its origin: joining Rect() with (5, 5, 10, 10) gives
    // (0, 0, 15, 15).
    float x0 = std::min(getMinX(), r.getMinX()), y0 = std::min(getMinY(), r.getMinY());
    float x1 = std::max(getMaxX(), r.getMaxX()), y1 = std::max(getMaxY(), r.getMaxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
  }
  constexpr bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }
  constexpr bool operator!=(const Rect& o) const { return !(*this == o); }

  static constexpr Rect zero() { return {}; }
};

}  // namespace engine
