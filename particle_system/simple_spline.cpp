/*
 * Keeps points with one tangent each and evaluates the curve between two neighbours from both.
 * Tangents follow each change of a point unless automatic calculation is off; then RecalcTangents
 * has to be called before interpolating.
 */
#include "particle_system/simple_spline.h"

#include <cmath>

namespace particle_system {

using engine::Vec3;

void SimpleSpline::AddPoint(const Vec3& v) {
  points_.push_back(v);
  if (auto_calc_) RecalcTangents();
}

void SimpleSpline::UpdatePoint(std::size_t i, const Vec3& v) {
  if (i >= points_.size()) return;
  points_[i] = v;
  if (auto_calc_) RecalcTangents();
}

// Recalculates even with automatic calculation off.
void SimpleSpline::SetDynamicPoint(const std::vector<engine::Vec2>& points) {
  points_.clear();
  for (const auto& p : points) points_.emplace_back(p.x, p.y, 0.0f);
  RecalcTangents();
}

void SimpleSpline::Clear() {
  points_.clear();
  tangents_.clear();
}

Vec3 SimpleSpline::GetPoint(std::size_t i) const {
  return i < points_.size() ? points_[i] : Vec3();
}

void SimpleSpline::RecalcTangents() {
  const std::size_t n = points_.size();
  if (n < 2) {
    tangents_.assign(n, Vec3());
    return;
  }
  const bool closed = points_[0] == points_[n - 1];
  tangents_.resize(n);
  // In a closed spline the last point repeats the first, so the neighbour before point 0 is n - 2,
  // not n - 1.
  tangents_[0] = closed ? (points_[1] - points_[n - 2]) * 0.5f : (points_[1] - points_[0]) * 0.5f;
  for (std::size_t i = 1; i + 1 < n; ++i) tangents_[i] = (points_[i + 1] - points_[i - 1]) * 0.5f;
  tangents_[n - 1] = closed ? tangents_[0] : (points_[n - 1] - points_[n - 2]) * 0.5f;
}

Vec3 SimpleSpline::Interpolate(std::size_t i, float t) const {
  const std::size_t n = points_.size();
  if (i >= n) return n ? points_[n - 1] : Vec3();
  // Exact ends return the stored points, free of rounding.
  if (i + 1 == n || t == 0.0f) return points_[i];
  if (t == 1.0f) return points_[i + 1];
  Vec3 t0 = i < tangents_.size() ? tangents_[i] : Vec3();
  Vec3 t1 = i + 1 < tangents_.size() ? tangents_[i + 1] : Vec3();
  const float t2 = t * t, t3 = t2 * t;
  return points_[i] * (2 * t3 - 3 * t2 + 1) + points_[i + 1] * (-2 * t3 + 3 * t2) +
         t0 * (t3 - 2 * t2 + t) + t1 * (t3 - t2);
}

// With 5 points, x = 0.625 scales to 2.5: segment 2 at t = 0.5. Negative x is clamped here; x of 1
// or more reaches the last point through the index checks of the other overload.
Vec3 SimpleSpline::Interpolate(float x) const {
  const std::size_t n = points_.size();
  if (n == 0) return Vec3();
  if (n == 1) return points_[0];
  float scaled = x * static_cast<float>(n - 1);
  if (scaled < 0.0f) scaled = 0.0f;
  float whole = std::floor(scaled);
  return Interpolate(static_cast<std::size_t>(whole), scaled - whole);
}

}  // namespace particle_system
