// Quaternion: a rotation (x, y, z, w), identity by default. Products compose rotations the way
// matrices do: (a * b) rotates by b first, then by a.
#pragma once

#include <cmath>

#include "engine/math/mat4.h"
#include "engine/math/vec3.h"

namespace engine {

struct Quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  // Rotation by `radians` about `axis` (normalised here; a zero axis gives the identity).
  static Quaternion fromAxisAngle(const Vec3& axis, float radians) {
    Vec3 a = axis.getNormalized();
    if (a == Vec3()) return Quaternion();
    float s = std::sin(radians * 0.5f);
    return Quaternion(a.x * s, a.y * s, a.z * s, std::cos(radians * 0.5f));
  }

  Quaternion operator*(const Quaternion& q) const {
    return Quaternion(w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
                      w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z);
  }
  Quaternion getConjugated() const { return Quaternion(-x, -y, -z, w); }
  Quaternion getNormalized() const {
    float n = std::sqrt(x * x + y * y + z * z + w * w);
    return n > 0.0f ? Quaternion(x / n, y / n, z / n, w / n) : Quaternion();
  }
  Vec3 rotate(const Vec3& v) const {
    Quaternion p = *this * Quaternion(v.x, v.y, v.z, 0.0f) * getConjugated();
    return Vec3(p.x, p.y, p.z);
  }
  // The rotation matrix (column-major, no translation).
  Mat4 toMat4() const {
    Mat4 r;
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
    r.m[0] = 1.0f - 2.0f * (yy + zz);
    r.m[1] = 2.0f * (xy + wz);
    r.m[2] = 2.0f * (xz - wy);
    r.m[4] = 2.0f * (xy - wz);
    r.m[5] = 1.0f - 2.0f * (xx + zz);
    r.m[6] = 2.0f * (yz + wx);
    r.m[8] = 2.0f * (xz + wy);
    r.m[9] = 2.0f * (yz - wx);
    r.m[10] = 1.0f - 2.0f * (xx + yy);
    return r;
  }
};

}  // namespace engine
