/*
 * Builds, combines, applies and inverts 4x4 matrices held column by column, so m[12], m[13] and
 * m[14] carry the translation and a point multiplies on the right: in a * b, b acts first. The
 * builders start from the identity written by the default constructor and set just the entries
 * that differ from it. Results come back by value and the operands stay unchanged. The rectangle
 * transform is built on the 2-D point transform, which also does the divide by w that a
 * perspective matrix needs.
 */
#include "engine/math/mat4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

Mat4::Mat4() {
  std::memset(m, 0, sizeof(m));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

Mat4 Mat4::translation(float x, float y, float z) {
  Mat4 r;
  r.m[12] = x;
  r.m[13] = y;
  r.m[14] = z;
  return r;
}

Mat4 Mat4::scale(float sx, float sy, float sz) {
  Mat4 r;
  r.m[0] = sx;
  r.m[5] = sy;
  r.m[10] = sz;
  return r;
}

Mat4 Mat4::rotationZ(float radians) {
  Mat4 r;
  float c = std::cos(radians), s = std::sin(radians);
  // The columns are the images of the x and y axes. For a quarter turn c is about 0 and s is 1, so
  // (1, 0) goes to (0, 1).
  r.m[0] = c;
  r.m[1] = s;
  r.m[4] = -s;
  r.m[5] = c;
  return r;
}

Mat4 Mat4::orthographic(float left, float right, float bottom, float top, float near_z,
                        float far_z) {
  Mat4 r;
  // Each range is scaled to length 2 and then shifted onto -1..1. With left 0 and right 800, m[0]
  // is 0.0025 and m[12] is -1, so x = 800 gives 2 - 1 = 1. The two bounds of each pair must
  // differ, or the division is by zero. The z scale is negative because the eye looks down -z: z =
  // -near_z lands on -1.
  r.m[0] = 2.0f / (right - left);
  r.m[5] = 2.0f / (top - bottom);
  r.m[10] = -2.0f / (far_z - near_z);
  r.m[12] = -(right + left) / (right - left);
  r.m[13] = -(top + bottom) / (top - bottom);
  r.m[14] = -(far_z + near_z) / (far_z - near_z);
  return r;
}

Mat4 Mat4::perspective(float fovy_degrees, float aspect, float near_z, float far_z) {
  Mat4 r;
  // Multiplying degrees by pi / 360 gives half the angle in radians. A 90 degree field of view has
  // a half angle of 45, whose tangent is 1, so f is 1.
  const float f = 1.0f / std::tan(fovy_degrees * 3.14159265358979323846f / 360.0f);
  r.m[0] = f / aspect;
  r.m[5] = f;
  r.m[10] = (far_z + near_z) / (near_z - far_z);
  // This makes w equal to -z, so the later divide shrinks points as they get farther away. For
  // that, m[15] must lose the 1 left by the identity.
  r.m[11] = -1.0f;
  r.m[14] = 2.0f * far_z * near_z / (near_z - far_z);
  r.m[15] = 0.0f;
  return r;
}

Mat4 Mat4::lookAt(const Vec3& eye, const Vec3& center, const Vec3& up) {
  // f points forward, s to the right and u is the corrected up, at right angles to both. The up
  // argument must not be parallel to the view direction and eye must differ from center; otherwise
  // a cross product or a normalised vector is zero and the matrix becomes singular.
  const Vec3 f = (center - eye).getNormalized();
  const Vec3 s = f.cross(up).getNormalized();
  const Vec3 u = s.cross(f);
  Mat4 r;
  // The axes fill rows, not columns, which transposes and so inverts the camera's rotation. The
  // translation entries are then chosen so that eye itself maps to the origin.
  r.m[0] = s.x;
  r.m[4] = s.y;
  r.m[8] = s.z;
  r.m[1] = u.x;
  r.m[5] = u.y;
  r.m[9] = u.z;
  r.m[2] = -f.x;
  r.m[6] = -f.y;
  r.m[10] = -f.z;
  r.m[12] = -s.dot(eye);
  r.m[13] = -u.dot(eye);
  r.m[14] = f.dot(eye);
  return r;
}

Mat4 Mat4::operator*(const Mat4& o) const {
  // Column by column: r.col(c) = sum over k of col(k) * o[c][k]; written out so the compiler
  // keeps each column in vector registers (every node of every frame goes through here).
  Mat4 r;
  // The product is gathered in a separate matrix, so a = a * b reads only old values of a.
  for (int col = 0; col < 4; ++col) {
    const float b0 = o.m[col * 4], b1 = o.m[col * 4 + 1], b2 = o.m[col * 4 + 2],
                b3 = o.m[col * 4 + 3];
    for (int row = 0; row < 4; ++row) {
      r.m[col * 4 + row] = m[row] * b0 + m[4 + row] * b1 + m[8 + row] * b2 + m[12 + row] * b3;
    }
  }
  return r;
}

// Compares bytes, not numbers: 0.0 and -0.0 count as different. Use fuzzyEquals for matrices
// reached by different calculations.
bool Mat4::operator==(const Mat4& o) const { return std::memcmp(m, o.m, sizeof(m)) == 0; }

bool Mat4::fuzzyEquals(const Mat4& o, float eps) const {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(m[i] - o.m[i]) > eps) return false;
  return true;
}

Vec2 Mat4::transformPoint(const Vec2& p) const {
  float x = m[0] * p.x + m[4] * p.y + m[12];
  float y = m[1] * p.x + m[5] * p.y + m[13];
  float w = m[3] * p.x + m[7] * p.y + m[15];
  // Affine matrices give w = 1 and skip the divide. A point with w = 0 has no finite image, so its
  // coordinates are returned undivided.
  if (w != 0.0f && w != 1.0f) {
    x /= w;
    y /= w;
  }
  return Vec2(x, y);
}

Vec3 Mat4::transformPoint(const Vec3& p) const {
  float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
  float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
  float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  if (w != 0.0f && w != 1.0f) {
    x /= w;
    y /= w;
    z /= w;
  }
  return Vec3(x, y, z);
}

Rect Mat4::transformRect(const Rect& r) const {
  // All four corners are needed, since after a rotation any of them can be the extreme one. A unit
  // square turned by 45 degrees spans about -0.707..0.707 in x and 0..1.414 in y.
  Vec2 corners[4] = {transformPoint(Vec2(r.getMinX(), r.getMinY())),
                     transformPoint(Vec2(r.getMaxX(), r.getMinY())),
                     transformPoint(Vec2(r.getMinX(), r.getMaxY())),
                     transformPoint(Vec2(r.getMaxX(), r.getMaxY()))};
  // Starting from a real corner instead of zero keeps the origin out of the box.
  float x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
  for (const Vec2& c : corners) {
    x0 = std::min(x0, c.x);
    x1 = std::max(x1, c.x);
    y0 = std::min(y0, c.y);
    y1 = std::max(y1, c.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Mat4 Mat4::getInversed() const {
  // Cofactor expansion of the general 4x4 inverse.
  const float* a = m;
  // Receives the transposed cofactors, which become the inverse once divided by the determinant.
  float inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
           a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
           a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
           a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
           a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
            a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] +
           a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
           a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
            a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
            a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
           a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] +
           a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] -
            a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] +
            a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Expands the determinant along the first stored column, reusing four cofactors computed above.
  float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  Mat4 r;
  // Only an exact zero counts as singular, as for scale(0, 1), and r is still the identity here. A
  // tiny determinant goes on and yields very large entries.
  if (det == 0.0f) return r;
  float inv_det = 1.0f / det;
  for (int i = 0; i < 16; ++i) r.m[i] = inv[i] * inv_det;
  return r;
}

}  // namespace engine
