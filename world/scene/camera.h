// Camera: the view transform through which the game scene draws its render groups: an eye
// point, an orientation and an offset, giving the view matrix
//   upper 3x3 = Rᵀ, translation = -Rᵀ (eye + offset)     (R: rotation matrix of the orientation)
// The matrix is rebuilt lazily (view dirty); every rebuild raises the changed flag, which the
// scene lowers when it takes the matrix (see GameScene). Scale is kept for scripts only.
//
// Reference counted; main thread only.
#pragma once

#include "engine/base/ref.h"
#include "engine/math/mat4.h"
#include "engine/math/quaternion.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"

namespace world {

class Camera : public engine::Ref {
 public:
  // Autoreleased, restored.
  static Camera* create();
  Camera();

  // Eye z becomes the engine's default eye distance; the matrix is rebuilt on next use.
  void restore();
  void init() { restore(); }

  const engine::Vec3& getEye() const { return eye_; }
  void setEye(const engine::Vec3& eye);
  // Changes (and dirties) only when x or y moves by more than the float epsilon.
  void setEyeXY(float x, float y);
  void setOffset(const engine::Vec2& offset);
  const engine::Vec3& getOffset() const { return offset_; }

  // orientation = q * orientation.
  void rotate(const engine::Quaternion& q);
  void rotate(const engine::Vec3& axis, float radians);
  // About the current orientation's z, y and x axis.
  void roll(float radians);
  void yaw(float radians);
  void pitch(float radians);
  const engine::Quaternion& getOrientation() const { return orientation_; }

  const engine::Mat4& getViewMatrix();
  void updateMat();
  // Takes the matrix as it is: eye = -(its translation), orientation = its rotation transposed.
  void setViewMatrix(const engine::Mat4& m);

  bool isDirty() const { return view_dirty_; }
  void setDirty(bool dirty) { view_dirty_ = dirty; }
  bool getUpdateFlag() const { return changed_; }
  void setUpdateFlag(bool changed) { changed_ = changed; }
  float getScale() const { return scale_; }
  void setScale(float scale) { scale_ = scale; }

  // Called around each group drawn with this camera; nothing to do here.
  void begin() {}
  void end() {}

  static engine::Mat4 viewMatrixOf(const engine::Vec3& eye, const engine::Quaternion& q);

 private:
  engine::Quaternion orientation_;
  engine::Vec3 eye_;
  bool view_dirty_ = true;
  bool inverse_dirty_ = true;
  bool changed_ = false;
  engine::Mat4 view_;
  float scale_ = 1.0f;
  engine::Vec3 offset_;
};

}  // namespace world
