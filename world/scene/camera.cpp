/*
 * Keeps a camera as eye, offset and orientation and derives the view matrix from them on demand.
 * Setters and rotations only mark the view dirty; getViewMatrix() goes through updateMat(), which
 * rebuilds it once however many changes came before. Each rebuild also marks the inverse stale and
 * raises changed_.
 */
#include "world/scene/camera.h"

#include <cfloat>
#include <cmath>

#include "engine/base/director.h"

namespace world {

namespace {

// The rotation of an orthonormal 3x3 block (column-major in m), as a unit quaternion.
engine::Quaternion quaternionOf(const float r[3][3]) {
  // r[row][col]
  const float trace = r[0][0] + r[1][1] + r[2][2];
  engine::Quaternion q;
  // Each branch divides by s, four times the component it takes from the diagonal, so the branch
  // is chosen to keep s well away from zero. The identity has trace 3, s = 4 and w = 1; a half
  // turn about z has trace -1 and takes the last branch, with s = 4 and z = 1.
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = engine::Quaternion((r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s,
                           (r[1][0] - r[0][1]) / s, 0.25f * s);
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const float s = std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]) * 2.0f;
    q = engine::Quaternion(0.25f * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s,
                           (r[2][1] - r[1][2]) / s);
  } else if (r[1][1] > r[2][2]) {
    const float s = std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]) * 2.0f;
    q = engine::Quaternion((r[0][1] + r[1][0]) / s, 0.25f * s, (r[1][2] + r[2][1]) / s,
                           (r[0][2] - r[2][0]) / s);
  } else {
    const float s = std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]) * 2.0f;
    q = engine::Quaternion((r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25f * s,
                           (r[1][0] - r[0][1]) / s);
  }
  return q.getNormalized();
}

}  // namespace

Camera* Camera::create() {
  auto* c = new Camera;
  c->autorelease();
  return c;
}

Camera::Camera() { restore(); }

// Only the eye's z is reset, to the director's value; x, y, offset and orientation stay as they
// are. The constructor calls this, so the director is used as soon as a camera is made.
void Camera::restore() {
  eye_.z = engine::Director::getInstance()->getZEye();
  view_dirty_ = true;
  inverse_dirty_ = true;
}

void Camera::setEye(const engine::Vec3& eye) {
  eye_ = eye;
  view_dirty_ = true;
}

void Camera::setEyeXY(float x, float y) {
  // Moves within FLT_EPSILON on both axes keep the current view, so setting the same position
  // every frame costs no rebuild.
  if (std::fabs(x - eye_.x) > FLT_EPSILON || std::fabs(y - eye_.y) > FLT_EPSILON) {
    eye_.x = x;
    eye_.y = y;
    view_dirty_ = true;
  }
}

void Camera::setOffset(const engine::Vec2& offset) {
  offset_.x = offset.x;
  offset_.y = offset.y;
  view_dirty_ = true;
}

void Camera::rotate(const engine::Quaternion& q) {
  // Multiplying on the left applies q after the current orientation, about world axes. q must be
  // of unit length, since the product is not normalized here.
  orientation_ = q * orientation_;
  view_dirty_ = true;
}

void Camera::rotate(const engine::Vec3& axis, float radians) {
  rotate(engine::Quaternion::fromAxisAngle(axis, radians).getNormalized());
}

// roll, yaw and pitch first turn the local axis by the orientation, so each rotates about the
// camera's own axis, not the world's.
void Camera::roll(float radians) { rotate(orientation_.rotate(engine::Vec3(0, 0, 1)), radians); }
void Camera::yaw(float radians) { rotate(orientation_.rotate(engine::Vec3(0, 1, 0)), radians); }
void Camera::pitch(float radians) { rotate(orientation_.rotate(engine::Vec3(1, 0, 0)), radians); }

// The view is the inverse of the camera's placement: the rotation transposed, and minus the eye
// turned by that transpose as translation. With no rotation, an eye at (10, 20, 500) gives -10,
// -20, -500 in m[12] to m[14].
engine::Mat4 Camera::viewMatrixOf(const engine::Vec3& eye, const engine::Quaternion& q) {
  const engine::Mat4 r = q.toMat4();
  engine::Mat4 v;
  const float e[3] = {eye.x, eye.y, eye.z};
  for (int row = 0; row < 3; ++row) {
    float t = 0.0f;
    for (int col = 0; col < 3; ++col) {
      // Rᵀ[row][col] = R[col][row], and R[col][row] sits at m[row * 4 + col].
      v.m[col * 4 + row] = r.m[row * 4 + col];
      t += r.m[row * 4 + col] * e[col];
    }
    v.m[12 + row] = -t;
  }
  return v;
}

void Camera::updateMat() {
  if (!view_dirty_) return;
  view_ = viewMatrixOf(eye_ + offset_, orientation_);
  view_dirty_ = false;
  inverse_dirty_ = true;
  changed_ = true;
}

const engine::Mat4& Camera::getViewMatrix() {
  updateMat();
  return view_;
}

void Camera::setViewMatrix(const engine::Mat4& m) {
  view_ = m;
  eye_ = engine::Vec3(-m.m[12], -m.m[13], -m.m[14]);
  // The view's upper block is Rᵀ; its transpose R is the orientation.
  float r[3][3];
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) r[row][col] = m.m[row * 4 + col];
  orientation_ = quaternionOf(r);
  // Cleared so that updateMat() leaves the given matrix in place; the next setter that marks the
  // view dirty has it rebuilt from eye, offset and orientation.
  view_dirty_ = false;
  inverse_dirty_ = true;
  changed_ = true;
}

}  // namespace world
