// Vec2: a 2-D point or vector in engine units (design pixels unless stated otherwise).
#pragma once

#include <cmath>

namespace engine {

// Supplies plain value arithmetic on two floats, zero by default. The compound operators change
// the vector in place while the others return a new one. Equality is exact, so computed positions
// are better compared with a tolerance.
struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

  constexpr Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
  Vec2& operator+=(const Vec2& o) { x += o.x; y += o.y; return *this; }
  Vec2& operator-=(const Vec2& o) { x -= o.x; y -= o.y; return *this; }
  Vec2& operator*=(float s) { x *= s; y *= s; return *this; }
  constexpr bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
  constexpr bool operator!=(const Vec2& o) const { return !(*this == o); }

  float length() const { return std::sqrt(x * x + y * y); }
  float lengthSquared() const { return x * x + y * y; }
  float distance(const Vec2& o) const { return (*this - o).length(); }
  float dot(const Vec2& o) const { return x * o.x + y * o.y; }
  // The z part of the 3-D cross product: positive when o lies counter-clockwise of this vector
  // with y up, as (1, 0) and (0, 1) give 1.
  float cross(const Vec2& o) const { return x * o.y - y * o.x; }
  Vec2 getNormalized() const {
    float l = length();
    // A zero vector has no direction and comes back as zero, which avoids dividing by zero.
    return l > 0.0f ? Vec2(x / l, y / l) : Vec2();
  }
  bool fuzzyEquals(const Vec2& o, float eps) const {
    // Tests each axis alone: with eps 1, an offset of (1, 1) passes although its length is about
    // 1.41.
    return std::fabs(x - o.x) <= eps && std::fabs(y - o.y) <= eps;
  }

  static constexpr Vec2 zero() { return {0.0f, 0.0f}; }
};

inline constexpr Vec2 operator*(float s, const Vec2& v) { return v * s; }

}  // namespace engine
