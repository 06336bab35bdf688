/*
 * Stores the inverse of a bone's binding pose and combines it with the current pose into one
 * matrix.
 */
#include "mesh/bone.h"

#include "mesh/mesh_math.h"

namespace mesh {

void Bone::SetBindingPose() {
  bind_inv_position_ = -position_;
  bind_inv_scale_ = engine::Vec3(1.0f / scale_.x, 1.0f / scale_.y, 1.0f / scale_.z);
  bind_inv_orientation_ = inverse(orientation_);
}

void Bone::_getOffsetTransform(engine::Mat4& m) const {
  const engine::Quaternion r = orientation_ * bind_inv_orientation_;
  const engine::Vec3 v = mulComponents(scale_, bind_inv_position_);
  // In an unscaled binding pose r is the identity and t is zero, so vertices stay put.
  const engine::Vec3 t = r.rotate(v) + position_;
  m = createRST(r, scale_, t);
}

}  // namespace mesh
