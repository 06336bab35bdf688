/*
 * Evaluates a setting as its input, a constant, a random draw or a curve, and moves the same data
 * to and from text, XML and other instances. The kind decides which fields count: reading, saving
 * and copying all switch on it, while the keyword setters store values without changing it. Curve
 * points are appended in any order and must pass through ProcessControlPoints before sampling,
 * since the lookup relies on ascending x. Sampling a curve also updates a remembered position, so
 * even a read changes the object.
 */
#include "particle_system/dynamic_attribute.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_helper.h"

namespace particle_system {

bool DynamicAttribute::m_force_linear = true;

float DynamicAttribute::GetValue(float x) {
  switch (kind_) {
    case kPassThrough:
      return x;
    case kFixed:
      return value_;
    // Ignores x and draws anew on each call, so two reads at the same x can differ. With min 2 and
    // max 6, a draw of 0.25 gives 3.
    case kRandom:
      return min_ + (max_ - min_) * ParticleHelper::UnitRandom();
    case kCurved:
      return GetCurvedValue(x);
    default:
      return 0.0f;
  }
}

// Finds the first point beyond x and blends from the one before it. With points (0, 10) and (0.5,
// 20), x = 0.25 gives t = 0.5 and returns 15.
float DynamicAttribute::GetCurvedValue(float x) {
  const std::size_t n = points_.size();
  if (n == 0) return 0.0f;
  // The search resumes from the last segment while x rises; an x that repeats or falls restarts
  // it, because the wanted segment may lie behind the cursor.
  if (x <= last_x_) cursor_ = 0;
  last_x_ = x;
  std::size_t j = cursor_;
  while (j < n && !(points_[j].x > x)) ++j;
  // An x before the first point uses the first segment with a negative t, so the line is extended
  // backwards, not clamped.
  std::size_t i = (j == 0) ? 0 : j - 1;
  if (j >= n) i = n - 1;
  cursor_ = static_cast<std::uint32_t>(i + 1);
  // At or past the last point the curve holds its final y; a single point is therefore a constant.
  if (i + 1 >= n) {
    cursor_ = static_cast<std::uint32_t>(n);
    return points_[n - 1].y;
  }
  const engine::Vec2& a = points_[i];
  const engine::Vec2& b = points_[i + 1];
  const float dx = b.x - a.x;
  // Guards the division when x lies before two leading points that share one x.
  const float t = dx != 0.0f ? (x - a.x) / dx : 0.0f;
  if (m_force_linear || interpolation_ == kLinear) return a.y + (b.y - a.y) * t;
  // The spline stays empty if the points were processed while linear mode was forced.
  if (spline_.GetNumPoints() == 0) return 0.0f;
  return spline_.Interpolate(i, t).y;
}

// Clears only the fields the new kind reads; the interpolation type survives.
void DynamicAttribute::Reset(int kind) {
  kind_ = kind;
  switch (kind) {
    case kFixed:
      value_ = 0.0f;
      break;
    case kRandom:
      min_ = max_ = 0.0f;
      break;
    case kCurved:
      cursor_ = 0;
      last_x_ = 0.0f;
      span_ = 0.0f;
      points_.clear();
      spline_.Clear();
      break;
    default:
      break;
  }
}

void DynamicAttribute::SetInterpolationType(int type) {
  if (type == interpolation_) return;
  // Changing the type drops the points, so choose it before adding them.
  points_.clear();
  interpolation_ = type;
}

void DynamicAttribute::ProcessControlPoints() {
  // The stable sort keeps points of equal x in the order added, which makes a jump: at that x the
  // later one wins.
  std::stable_sort(points_.begin(), points_.end(),
                   [](const engine::Vec2& a, const engine::Vec2& b) { return a.x < b.x; });
  span_ = points_.empty() ? 0.0f : points_.back().x - points_.front().x;
  cursor_ = 0;
  last_x_ = 0.0f;
  if (!m_force_linear && interpolation_ == kSpline) spline_.SetDynamicPoint(points_);
}

bool DynamicAttribute::SetAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("value")) {
    value_ = ParticleHelper::ParseFloat(text);
  } else if (h == KeywordHash("min")) {
    min_ = ParticleHelper::ParseFloat(text);
  } else if (h == KeywordHash("max")) {
    max_ = ParticleHelper::ParseFloat(text);
  } else if (h == KeywordHash("points")) {
    // Only appends; ProcessControlPoints has to follow the last point.
    points_.push_back(ParticleHelper::ParseVec2(text));
  } else if (h == KeywordHash("point_list")) {
    ParticleHelper::ForEachListItem(
        text, [this](const char* item) { points_.push_back(ParticleHelper::ParseVec2(item)); });
    ProcessControlPoints();
  } else {
    return false;
  }
  return true;
}

bool DynamicAttribute::GetAttribute(const char* keyword, char* buffer, std::size_t capacity) const {
  if (std::strcmp(keyword, "value") == 0)
    return ParticleHelper::WriteText(buffer, capacity, ParticleHelper::ToString(value_));
  if (std::strcmp(keyword, "min") == 0)
    return ParticleHelper::WriteText(buffer, capacity, ParticleHelper::ToString(min_));
  if (std::strcmp(keyword, "max") == 0)
    return ParticleHelper::WriteText(buffer, capacity, ParticleHelper::ToString(max_));
  if (std::strcmp(keyword, "point_list") == 0) {
    std::string text;
    // Each point ends with a separator, the last one included.
    for (const auto& p : points_) text += ParticleHelper::ToString(p) + "|";
    return ParticleHelper::WriteText(buffer, capacity, text);
  }
  return false;
}

void DynamicAttribute::SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
  auto child = [&](const char* name, const std::string& text) {
    tinyxml2::XMLElement* e = doc->NewElement(name);
    e->SetText(text.c_str());
    element->InsertEndChild(e);
  };
  switch (kind_) {
    case kFixed:
      element->SetAttribute("dyn_type", "fixed");
      child("value", ParticleHelper::ToString(value_));
      break;
    case kRandom:
      element->SetAttribute("dyn_type", "random");
      child("min", ParticleHelper::ToString(min_));
      child("max", ParticleHelper::ToString(max_));
      break;
    case kCurved:
      element->SetAttribute("dyn_type",
                            interpolation_ == kSpline ? "curve_spline" : "curve_linear");
      for (const auto& p : points_) child("points", ParticleHelper::ToString(p));
      break;
    default:
      break;
  }
}

// Fields belonging to other kinds keep their old values in the target.
void DynamicAttribute::CopyAttributesTo(DynamicAttribute* target) const {
  if (!target) return;
  target->kind_ = kind_;
  switch (kind_) {
    case kFixed:
      target->value_ = value_;
      break;
    case kRandom:
      target->min_ = min_;
      target->max_ = max_;
      break;
    case kCurved:
      target->interpolation_ = interpolation_;
      target->spline_ = spline_;
      target->span_ = span_;
      target->points_ = points_;
      // Rewinds the target's cursor, so the copy does not inherit a sampling position.
      target->ProcessControlPoints();
      break;
    default:
      break;
  }
}

DynamicAttribute* CloneDynamicAttribute(const DynamicAttribute* value) {
  if (!value) return nullptr;
  // The starting kind is a placeholder that the copy below overwrites.
  DynamicAttribute* copy = ParticleDataManager::SharedParticleDataMgr()->CreateDynamicAttribute(
      DynamicAttribute::kPassThrough);
  value->CopyAttributesTo(copy);
  return copy;
}

DynamicAttribute* CreateDynamicAttribute(const char* kind_name) {
  int kind;
  if (!kind_name) return nullptr;
  if (std::strcmp(kind_name, "fixed") == 0) {
    kind = DynamicAttribute::kFixed;
  } else if (std::strcmp(kind_name, "random") == 0) {
    kind = DynamicAttribute::kRandom;
  } else if (std::strcmp(kind_name, "curved") == 0) {
    kind = DynamicAttribute::kCurved;
  } else {
    return nullptr;
  }
  return ParticleDataManager::SharedParticleDataMgr()->CreateDynamicAttribute(kind);
}

float AttributeCalculate(DynamicAttribute* value, float x, float fallback) {
  return value ? value->GetValue(x) : fallback;
}

}  // namespace particle_system
