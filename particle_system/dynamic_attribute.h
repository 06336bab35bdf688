// DynamicAttribute: a particle setting that may be fixed, random or a curve over 0..1.
// Owners read it with a sampling position x (emitters: position in the system cycle;
// affectors and renderers: the particle's life fraction). Made from script text through the
// particle data manager's pool; owned (and deleted) by the object that receives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/math/vec2.h"
#include "particle_system/simple_spline.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace particle_system {

class DynamicAttribute {
 public:
  enum Kind { kPassThrough = 0, kFixed = 1, kRandom = 2, kCurved = 3 };
  enum Interpolation { kLinear = 0, kSpline = 1 };

  // Curves interpolate linearly and never build their spline while this is on (it is from
  // the start and nothing turns it off; tests may).
  static bool m_force_linear;

  DynamicAttribute() = default;
  virtual ~DynamicAttribute() = default;

  virtual void CopyAttributesTo(DynamicAttribute* target) const;
  virtual bool SetAttribute(unsigned int keyword_hash, const char* text);
  virtual bool GetAttribute(const char* keyword, char* buffer, std::size_t capacity) const;
  virtual void SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const;

  float GetValue(float x);
  float GetCurvedValue(float x);
  void Reset(int kind);
  void SetInterpolationType(int type);
  void ProcessControlPoints();

  int GetKind() const { return kind_; }
  int GetInterpolationType() const { return interpolation_; }
  float GetFixedValue() const { return value_; }
  float GetMin() const { return min_; }
  float GetMax() const { return max_; }
  const std::vector<engine::Vec2>& GetControlPoints() const { return points_; }
  void AddControlPoint(const engine::Vec2& p) { points_.push_back(p); }
  std::uint32_t GetCursor() const { return cursor_; }

 private:
  int kind_ = kPassThrough;
  float value_ = 0.0f;
  float min_ = 0.0f;
  float max_ = 0.0f;
  std::uint32_t cursor_ = 0;
  float last_x_ = 0.0f;
  float span_ = 0.0f;
  std::vector<engine::Vec2> points_;
  SimpleSpline spline_;
  int interpolation_ = kLinear;
};

// A pooled copy of `value`, or null for null.
DynamicAttribute* CloneDynamicAttribute(const DynamicAttribute* value);
// "fixed", "random" or "curved" from the pool; null for any other name.
DynamicAttribute* CreateDynamicAttribute(const char* kind_name);
// `fallback` when `value` is null, else value->GetValue(x).
float AttributeCalculate(DynamicAttribute* value, float x, float fallback);

}  // namespace particle_system
