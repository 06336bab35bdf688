// SimpleSpline: a cubic Hermite spline through points with Catmull-Rom tangents, used by
// smooth dynamic curves and the path-follower affector. A spline whose first and last points
// are equal is closed (its end tangents match).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/math/vec2.h"
#include "engine/math/vec3.h"

namespace particle_system {

class SimpleSpline {
 public:
  void AddPoint(const engine::Vec3& v);
  void UpdatePoint(std::size_t i, const engine::Vec3& v);
  // Replaces every point by (x, y, 0) and recalculates.
  void SetDynamicPoint(const std::vector<engine::Vec2>& points);
  void Clear();
  engine::Vec3 GetPoint(std::size_t i) const;
  std::uint16_t GetNumPoints() const { return static_cast<std::uint16_t>(points_.size()); }
  void SetAutoCalculate(bool on) { auto_calc_ = on; }
  void RecalcTangents();
  // Segment i at local parameter t in 0..1.
  engine::Vec3 Interpolate(std::size_t i, float t) const;
  // x in 0..1 over the whole spline.
  engine::Vec3 Interpolate(float x) const;

  const std::vector<engine::Vec3>& Points() const { return points_; }

 private:
  std::vector<engine::Vec3> points_;
  std::vector<engine::Vec3> tangents_;
  bool auto_calc_ = true;
};

}  // namespace particle_system
