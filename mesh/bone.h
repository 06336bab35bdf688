// Bone: one bone of a skeleton. Its position, orientation and scale are its whole transform in
// model space (bones have no parent); the binding inverse is taken from the pose the file
// gives, so the offset transform moves a vertex from the binding pose to the current pose.
// Owned by its skeleton.
#pragma once

#include <cstdint>

#include "engine/math/mat4.h"
#include "engine/math/quaternion.h"
#include "engine/math/vec3.h"

namespace mesh {

class Bone {
 public:
  explicit Bone(std::uint16_t handle) : handle_(handle) {}

  std::uint16_t getHandle() const { return handle_; }
  const engine::Vec3& getPosition() const { return position_; }
  void setPosition(const engine::Vec3& p) { position_ = p; }
  const engine::Vec3& getScale() const { return scale_; }
  void setScale(const engine::Vec3& s) { scale_ = s; }
  const engine::Quaternion& getOrientation() const { return orientation_; }
  void setOrientation(const engine::Quaternion& q) { orientation_ = q; }

  // The current pose becomes the binding pose.
  void SetBindingPose();
  // OUT: m, the matrix from the binding pose to the current pose.
  void _getOffsetTransform(engine::Mat4& m) const;

  const engine::Vec3& getBindingInversePosition() const { return bind_inv_position_; }
  const engine::Vec3& getBindingInverseScale() const { return bind_inv_scale_; }
  const engine::Quaternion& getBindingInverseOrientation() const { return bind_inv_orientation_; }

 private:
  std::uint16_t handle_;
  engine::Vec3 position_{0.0f, 0.0f, 0.0f};
  engine::Vec3 scale_{1.0f, 1.0f, 1.0f};
  engine::Quaternion orientation_;
  engine::Vec3 bind_inv_scale_{1.0f, 1.0f, 1.0f};
  engine::Vec3 bind_inv_position_{0.0f, 0.0f, 0.0f};
  engine::Quaternion bind_inv_orientation_;
};

}  // namespace mesh
