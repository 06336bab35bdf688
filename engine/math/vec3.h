// Vec3: a 3-D point or vector.
#pragma once

#include <cmath>

namespace engine {

// Supplies value arithmetic on three floats, with the products and normalising from which view
// matrices and rotations are built.
struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator-() const { return {-x, -y, -z}; }
  constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
  constexpr bool operator!=(const Vec3& o) const { return !(*this == o); }

  float dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3 cross(const Vec3& o) const {
    // Right-handed: x cross y gives z, and swapping the operands flips the sign. Parallel vectors
    // give zero.
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  float length() const { return std::sqrt(x * x + y * y + z * z); }
  Vec3 getNormalized() const {
    float l = length();
    // Zero length yields the zero vector, which callers can test for, as Quaternion::fromAxisAngle
    // does.
    return l > 0.0f ? Vec3(x / l, y / l, z / l) : Vec3();
  }
};

}  // namespace engine
