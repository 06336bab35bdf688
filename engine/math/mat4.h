// Mat4: a 4x4 matrix, column-major as GLES expects (m[col * 4 + row]). Node transforms are
// affine 2-D transforms stored in it; the renderer's projection is an orthographic one.
#pragma once

#include "engine/math/rect.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"

namespace engine {

struct Mat4 {
  float m[16];

  Mat4();  // identity

  static Mat4 identity() { return Mat4(); }
  static Mat4 translation(float x, float y, float z = 0.0f);
  static Mat4 scale(float sx, float sy, float sz = 1.0f);
  // Rotation about the z axis by `radians`, counter-clockwise in a y-up frame.
  static Mat4 rotationZ(float radians);
  static Mat4 orthographic(float left, float right, float bottom, float top, float near_z,
                           float far_z);
  // Perspective projection; `fovy_degrees` is the vertical field of view.
  static Mat4 perspective(float fovy_degrees, float aspect, float near_z, float far_z);
  // View matrix of an eye looking at `center` with `up` roughly upwards.
  static Mat4 lookAt(const Vec3& eye, const Vec3& center, const Vec3& up);

  Mat4 operator*(const Mat4& o) const;
  bool operator==(const Mat4& o) const;
  bool operator!=(const Mat4& o) const { return !(*this == o); }

  // Transforms the point (x, y, 0, 1), dividing by w and dropping z.
  Vec2 transformPoint(const Vec2& p) const;
  // Transforms the point (x, y, z, 1), dividing by w.
  Vec3 transformPoint(const Vec3& p) const;
  // Bounding box of a transformed rectangle.
  Rect transformRect(const Rect& r) const;
  // Inverse of the matrix; identity when it is singular.
  Mat4 getInversed() const;
  bool fuzzyEquals(const Mat4& o, float eps) const;
};

}  // namespace engine
