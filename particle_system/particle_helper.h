// ParticleHelper: the small parsing, formatting, comparison, colour and random functions that
// every particle class shares. Value syntaxes are those of the particle scripts: bool ("true"
// or "True" prefix), int (atoi), float (strtod), vectors and colours as white-space separated
// floats ("%f %f ..."; a missing or unreadable number leaves the component as it was), rect as
// left bottom right top, lists of items separated by "|". Stateless apart from the random
// source; main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/base/color.h"
#include "engine/math/quaternion.h"
#include "engine/math/rect.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"

namespace particle_system {

using engine::Color4F;
using engine::Rect;
using engine::Vec2;
using engine::Vec3;

// Name hash of keywords, type names and templates (hash table 0, case-insensitive).
unsigned int KeywordHash(const char* text);

class ParticleHelper {
 public:
  static bool ParseBool(const char* text);
  static int ParseInt(const char* text);
  static float ParseFloat(const char* text);
  // Components the text does not supply keep the value of `preset`.
  static Vec2 ParseVec2(const char* text, const Vec2& preset = Vec2());
  static Vec3 ParseVec3(const char* text, const Vec3& preset = Vec3());
  static Color4F ParseColor(const char* text, const Color4F& preset);
  // left bottom right top; missing numbers keep -32 -32 32 32.
  static Rect ParseRect(const char* text);
  // Calls `item` for every non-empty "|"-separated item, each cut to 127 characters.
  static void ForEachListItem(const char* text, const std::function<void(const char*)>& item);

  static std::string ToString(float v);
  static std::string ToString(int v);
  static std::string ToString(bool v);
  static std::string ToString(const Vec2& v);
  static std::string ToString(const Vec3& v);
  static std::string ToString(const Color4F& c);
  static std::string ToString(const Rect& r);
  // Writes `text` into a caller buffer of `capacity` bytes (always terminated); true.
  static bool WriteText(char* buffer, std::size_t capacity, const std::string& text);
  // Copies `text` into a fixed-capacity name (63 or 255 characters), truncating.
  static std::string Truncate(const char* text, std::size_t max_chars);

  static bool IsEqual(float a, float b);
  static bool IsEqual(int a, int b) { return a == b; }
  static bool IsEqual(bool a, bool b) { return a == b; }
  static bool IsEqual(const Vec2& a, const Vec2& b);
  static bool IsEqual(const Vec3& a, const Vec3& b);
  static bool IsEqual(const Color4F& a, const Color4F& b);

  // Uniform in [0, 1): the next 31-bit value of the particle random source / 2^31.
  static float UnitRandom();
  static float RangeRandom(float a, float b);
  static Vec3 Perpendicular(const Vec3& v);
  // `dir` turned by `angle` degrees about `up`, after `up` was turned about `dir` by a random
  // angle in [0, 2 pi): a random direction on the cone of half-angle `angle` around `dir`.
  static Vec3 RandomDeviant(float angle, const Vec3& up, const Vec3& dir);
  static Color4F SaturateColor(const Color4F& c);
  // The whole part of v modulo 65536 (a 16-bit count); 0 for negative, infinite or NaN v, whose
  // conversion to an integer would be undefined.
  static std::uint32_t WholeCount16(double v);
  // The whole part of v clamped to lo..hi (NaN gives lo).
  static long ClampWhole(double v, long lo, long hi);
};

}  // namespace particle_system
