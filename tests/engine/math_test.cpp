/*
 * Checks matrices and quaternions against hand-worked points, within a small tolerance. Quaternion
 * results are also compared with those of the matrices made from them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/mat4.h"
#include "engine/math/quaternion.h"

namespace {

constexpr float kHalfPi = 1.57079632679f;

// The tolerance is absolute and per component, so it suits the small coordinates used here.
bool near(const engine::Vec3& a, const engine::Vec3& b) {
  return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

TEST(Mat4, InverseUndoesACompositeTransform) {
  engine::Mat4 m = engine::Mat4::translation(3, -2) * engine::Mat4::rotationZ(0.7f) *
                   engine::Mat4::scale(2.0f, 0.5f);
  EXPECT_TRUE((m * m.getInversed()).fuzzyEquals(engine::Mat4::identity(), 1e-5f));
  // A singular matrix gives the identity rather than garbage.
  EXPECT_EQ(engine::Mat4::scale(0.0f, 1.0f).getInversed(), engine::Mat4::identity());
}

TEST(Mat4, LookAtPutsTheEyeAtTheOriginLookingDownMinusZ) {
  engine::Mat4 view = engine::Mat4::lookAt(engine::Vec3(10, 20, 30), engine::Vec3(10, 20, 0),
                                           engine::Vec3(0, 1, 0));
  EXPECT_TRUE(near(view.transformPoint(engine::Vec3(10, 20, 30)), engine::Vec3(0, 0, 0)));
  // The target lies 30 in front of the eye, hence z = -30; one unit right and up of it gives (1,
  // 1, -30).
  EXPECT_TRUE(near(view.transformPoint(engine::Vec3(10, 20, 0)), engine::Vec3(0, 0, -30)));
  EXPECT_TRUE(near(view.transformPoint(engine::Vec3(11, 21, 0)), engine::Vec3(1, 1, -30)));
}

TEST(Quaternion, RotationsMatchTheirMatrices) {
  // Quarter turns are right-handed: about z, +x goes to +y.
  struct Case {
    engine::Vec3 axis;
    float angle;
    engine::Vec3 in, out;
  } cases[] = {
      {{0, 0, 1}, kHalfPi, {1, 0, 0}, {0, 1, 0}},
      {{0, 1, 0}, kHalfPi, {0, 0, 1}, {1, 0, 0}},
      {{1, 0, 0}, kHalfPi, {0, 1, 0}, {0, 0, 1}},
      {{0, 0, 5}, 2 * kHalfPi, {1, 2, 3}, {-1, -2, 3}},  // the axis is normalised
  };
  for (const Case& c : cases) {
    engine::Quaternion q = engine::Quaternion::fromAxisAngle(c.axis, c.angle);
    EXPECT_TRUE(near(q.rotate(c.in), c.out));
    EXPECT_TRUE(near(q.toMat4().transformPoint(c.in), c.out));
  }
  // (a * b) applies b first.
  engine::Quaternion a = engine::Quaternion::fromAxisAngle({0, 0, 1}, kHalfPi);
  // Here b takes +y to +z, which a leaves alone. In the other order a would take +y to -x, so a
  // swapped product shows.
  engine::Quaternion b = engine::Quaternion::fromAxisAngle({1, 0, 0}, kHalfPi);
  EXPECT_TRUE(near((a * b).rotate({0, 1, 0}), a.rotate(b.rotate({0, 1, 0}))));
  // A zero axis has no direction to normalise; the result is no rotation.
  EXPECT_TRUE(near(engine::Quaternion::fromAxisAngle({0, 0, 0}, 1.0f).rotate({1, 2, 3}), {1, 2, 3}));
}

}  // namespace
