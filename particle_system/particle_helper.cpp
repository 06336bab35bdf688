/*
 * Converts script text to values and back, and supplies the shared random, vector and clamping
 * arithmetic. The parsers accept null text and fall back to a default, so callers can pass
 * attribute text unchecked. ToString output uses the same layout the parsers read. The random
 * functions all draw from ParticleRandom through UnitRandom, so each call moves one common
 * sequence forward.
 */
#include "particle_system/particle_helper.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "particle_system/particle_random.h"
#include "update/hash_string.h"

namespace particle_system {

unsigned int KeywordHash(const char* text) { return update::hashString(text, 0); }

// A prefix test: "trueish" counts as true, while "TRUE" and "1" are false.
bool ParticleHelper::ParseBool(const char* text) {
  return text && (std::strncmp(text, "true", 4) == 0 || std::strncmp(text, "True", 4) == 0);
}

int ParticleHelper::ParseInt(const char* text) { return text ? std::atoi(text) : 0; }

// Reads the leading number and ignores the rest: "12px" gives 12, and text without a number gives
// 0.
float ParticleHelper::ParseFloat(const char* text) {
  return text ? static_cast<float>(std::strtod(text, nullptr)) : 0.0f;
}

Vec2 ParticleHelper::ParseVec2(const char* text, const Vec2& preset) {
  Vec2 v = preset;
  if (text) std::sscanf(text, "%f %f", &v.x, &v.y);
  return v;
}

Vec3 ParticleHelper::ParseVec3(const char* text, const Vec3& preset) {
  Vec3 v = preset;
  // Scanning stops at the first unreadable number, so "1 x 3" sets x alone and leaves y and z at
  // the preset.
  if (text) std::sscanf(text, "%f %f %f", &v.x, &v.y, &v.z);
  return v;
}

Color4F ParticleHelper::ParseColor(const char* text, const Color4F& preset) {
  Color4F c = preset;
  if (text) std::sscanf(text, "%f %f %f %f", &c.r, &c.g, &c.b, &c.a);
  return c;
}

Rect ParticleHelper::ParseRect(const char* text) {
  float l = -32.0f, b = -32.0f, r = 32.0f, t = 32.0f;
  if (text) std::sscanf(text, "%f %f %f %f", &l, &b, &r, &t);
  // The text holds two corners but Rect takes origin and size: "-10 -5 10 5" becomes origin (-10,
  // -5), size 20 by 10.
  return Rect(l, b, r - l, t - b);
}

void ParticleHelper::ForEachListItem(const char* text,
                                     const std::function<void(const char*)>& item) {
  if (!text) return;
  const char* p = text;
  while (*p) {
    const char* end = std::strchr(p, '|');
    std::size_t len = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (len > 0) {
      // The item lives in this stack buffer, so the callback must copy what it wants to keep. One
      // byte is held back for the terminator.
      char buf[128];
      std::size_t n = std::min<std::size_t>(len, 127);
      std::memcpy(buf, p, n);
      buf[n] = '\0';
      item(buf);
    }
    if (!end) break;
    p = end + 1;
  }
}

namespace {
// The attribute makes the compiler check the arguments against the format.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}
}  // namespace

// Two decimals are kept, so 1.234 becomes "1.23".
std::string ParticleHelper::ToString(float v) { return Format("%.2f", v); }
std::string ParticleHelper::ToString(int v) { return Format("%d", v); }
std::string ParticleHelper::ToString(bool v) { return v ? "true" : "false"; }
std::string ParticleHelper::ToString(const Vec2& v) { return Format("%.2f %.2f", v.x, v.y); }
std::string ParticleHelper::ToString(const Vec3& v) {
  return Format("%.2f %.2f %.2f", v.x, v.y, v.z);
}
std::string ParticleHelper::ToString(const Color4F& c) {
  return Format("%.2f %.2f %.2f %.2f", c.r, c.g, c.b, c.a);
}
// Turns origin and size back into corners, the form ParseRect reads.
std::string ParticleHelper::ToString(const Rect& r) {
  return Format("%.2f %.2f %.2f %.2f", r.origin.x, r.origin.y, r.origin.x + r.size.width,
                r.origin.y + r.size.height);
}

bool ParticleHelper::WriteText(char* buffer, std::size_t capacity, const std::string& text) {
  // Without a buffer it still reports success, so a caller can ask merely whether a keyword is
  // known.
  if (!buffer || capacity == 0) return true;
  std::snprintf(buffer, capacity, "%s", text.c_str());
  return true;
}

std::string ParticleHelper::Truncate(const char* text, std::size_t max_chars) {
  if (!text) return std::string();
  std::size_t n = std::strlen(text);
  return std::string(text, std::min(n, max_chars));
}

bool ParticleHelper::IsEqual(float a, float b) { return std::fabs(a - b) <= 0.00001f; }
bool ParticleHelper::IsEqual(const Vec2& a, const Vec2& b) {
  return IsEqual(a.x, b.x) && IsEqual(a.y, b.y);
}
bool ParticleHelper::IsEqual(const Vec3& a, const Vec3& b) {
  return IsEqual(a.x, b.x) && IsEqual(a.y, b.y) && IsEqual(a.z, b.z);
}
bool ParticleHelper::IsEqual(const Color4F& a, const Color4F& b) {
  return IsEqual(a.r, b.r) && IsEqual(a.g, b.g) && IsEqual(a.b, b.b) && IsEqual(a.a, b.a);
}

float ParticleHelper::UnitRandom() {
  return static_cast<float>(static_cast<double>(ParticleRandom::Next()) / 2147483648.0);
}

float ParticleHelper::RangeRandom(float a, float b) { return a + (b - a) * UnitRandom(); }

Vec3 ParticleHelper::Perpendicular(const Vec3& v) {
  Vec3 out = v.cross(Vec3(1, 0, 0));
  // The cross product vanishes when v is nearly parallel to the x axis, so the y axis takes over:
  // (1, 0, 0) gives (0, 0, 1).
  if (out.dot(out) < 0.000001f) out = v.cross(Vec3(0, 1, 0));
  return out.getNormalized();
}

// Spinning the axis first picks the side, tilting about it then sets the deviation. up must be
// perpendicular to dir, or the result deviates by less than angle. The factor 0.017453 turns
// degrees into radians.
Vec3 ParticleHelper::RandomDeviant(float angle, const Vec3& up, const Vec3& dir) {
  constexpr float kTwoPi = 6.2831853f;
  engine::Quaternion spin = engine::Quaternion::fromAxisAngle(dir, UnitRandom() * kTwoPi);
  Vec3 axis = spin.rotate(up);
  engine::Quaternion tilt = engine::Quaternion::fromAxisAngle(axis, angle * 0.017453f);
  return tilt.rotate(dir);
}

std::uint32_t ParticleHelper::WholeCount16(double v) {
  // Written as a negated comparison so that NaN, which fails every comparison, also returns 0.
  if (!(v >= 0.0) || !std::isfinite(v)) return 0;
  // fmod wraps before the cast, so the value always fits: 100000 gives 34464.
  return static_cast<std::uint32_t>(std::fmod(std::floor(v), 65536.0));
}

long ParticleHelper::ClampWhole(double v, long lo, long hi) {
  // Both bounds are tested before the cast, so only values inside the range are converted; the
  // negation sends NaN to lo.
  if (!(v > static_cast<double>(lo))) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<long>(v);
}

Color4F ParticleHelper::SaturateColor(const Color4F& c) {
  // With 0 as the first argument of max, a NaN channel becomes 0.
  auto sat = [](float v) { return std::min(1.0f, std::max(0.0f, v)); };
  return Color4F(sat(c.r), sat(c.g), sat(c.b), sat(c.a));
}

}  // namespace particle_system
