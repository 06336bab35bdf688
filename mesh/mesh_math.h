// The small vector, quaternion and matrix helpers the 3D model code needs beyond engine/math:
// component-wise products, the unnormalised quaternion blend the keyframe code relies on, the
// quaternion inverse and the rotate-scale-translate matrix builder of the bone offsets.
// Header-only; callable from any thread.
#pragma once

#include "engine/math/mat4.h"
#include "engine/math/quaternion.h"
#include "engine/math/vec3.h"

namespace mesh {

inline engine::Vec3 mulComponents(const engine::Vec3& a, const engine::Vec3& b) {
  return engine::Vec3(a.x * b.x, a.y * b.y, a.z * b.z);
}

inline engine::Vec3 lerp(const engine::Vec3& a, const engine::Vec3& b, float t) {
  return a + (b - a) * t;
}

// Component-wise blend, not normalised; t = 0 and t = 1 give the ends exactly.
inline engine::Quaternion lerp(const engine::Quaternion& a, const engine::Quaternion& b, float t) {
  if (t == 0.0f) return a;
  if (t == 1.0f) return b;
  return engine::Quaternion(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                            a.w + (b.w - a.w) * t);
}

// The inverse rotation: the conjugate over the squared norm; the identity for a zero quaternion.
inline engine::Quaternion inverse(const engine::Quaternion& q) {
  const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (n <= 0.0f) return engine::Quaternion();
  const float inv = 1.0f / n;
  return engine::Quaternion(-q.x * inv, -q.y * inv, -q.z * inv, q.w * inv);
}

// Column-major matrix: rotation r, then scale s (row i of the 3x3 part times s[i]), then
// translation t; last row (0, 0, 0, 1).
inline engine::Mat4 createRST(const engine::Quaternion& r, const engine::Vec3& s,
                              const engine::Vec3& t) {
  engine::Mat4 m = r.toMat4();
  const float sc[3] = {s.x, s.y, s.z};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) m.m[col * 4 + row] *= sc[row];
  m.m[12] = t.x;
  m.m[13] = t.y;
  m.m[14] = t.z;
  return m;
}

}  // namespace mesh
