/*
 * Turns property texts into values and back, with no state kept between calls. The point, size and
 * rect readers share readPair, which cuts out one braced pair and hands each half to the strict
 * readNumber; the colour readers share readHex. The bool, int and real readers look only at the
 * start of the text and let the rest pass. Null or unreadable text gives a fallback value, so a
 * caller cannot tell a failed read from a real zero.
 */
#include "gui/property/property_text_forms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace gui {
namespace {

bool startsWith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// A whole decimal number, blanks around it allowed.
bool readNumber(const std::string& part, float* out) {
  const char* s = part.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  if (!*s) return false;
  char* end = nullptr;
  float v = std::strtof(s, &end);
  if (end == s) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // Anything left after the number refuses the whole part, so "12px" fails here though parseInt
  // reads it as 12.
  if (*end) return false;
  *out = v;
  return true;
}

// The two numbers of "{a, b}" in `text` from `from` on; `*next` is just past the '}'.
bool readPair(const std::string& text, std::size_t from, float* a, float* b,
              std::size_t* next = nullptr) {
  std::size_t open = text.find('{', from);
  if (open == std::string::npos) return false;
  std::size_t close = text.find('}', open);
  if (close == std::string::npos) return false;
  std::string inner = text.substr(open + 1, close - open - 1);
  std::size_t comma = inner.find(',');
  // Exactly one comma may stand between the braces: "{1, 2}" passes, while "{1}" and "{1, 2, 3}"
  // are refused.
  if (comma == std::string::npos || inner.find(',', comma + 1) != std::string::npos) return false;
  std::string first = inner.substr(0, comma), second = inner.substr(comma + 1);
  if (first.empty() || second.empty()) return false;
  // When the second number fails, the first has already been written, so callers must drop both
  // values on false.
  if (!readNumber(first, a) || !readNumber(second, b)) return false;
  if (next) *next = close + 1;
  return true;
}

unsigned readHex(const char* text, bool* ok) {
  unsigned v = 0;
  *ok = std::sscanf(text, " %8X", &v) == 1;
  return v;
}

std::string format(const char* fmt, double a, double b = 0, double c = 0, double d = 0) {
  char buf[128];
  std::snprintf(buf, sizeof(buf), fmt, a, b, c, d);
  return buf;
}

}  // namespace

bool parseBool(const char* text) {
  if (!text) return false;
  // The match is by prefix, case-sensitive and skips no blanks: "10" is true, "True" and " true"
  // are false.
  if (startsWith(text, "true") || startsWith(text, "yes") || text[0] == '1') return true;
  return false;
}

int parseInt(const char* text) {
  int v = 0;
  if (!text || std::sscanf(text, "%d", &v) != 1) return 0;
  return v;
}

float parseReal(const char* text) {
  float v = 0;
  if (!text || std::sscanf(text, "%f", &v) != 1) return 0.0f;
  return v;
}

engine::Vec2 parsePoint(const char* text) {
  float x = 0, y = 0;
  if (!text || !readPair(text, 0, &x, &y)) return engine::Vec2();
  return engine::Vec2(x, y);
}

engine::Size parseSize(const char* text) {
  float w = 0, h = 0;
  if (!text || !readPair(text, 0, &w, &h)) return engine::Size();
  return engine::Size(w, h);
}

engine::Rect parseRect(const char* text) {
  if (!text) return engine::Rect();
  std::string s = text;
  std::size_t outer = s.find('{');
  if (outer == std::string::npos) return engine::Rect();
  float x, y, w, h;
  std::size_t next = 0;
  // The search starts past the outer brace, or the pair would begin there and fail. For "{{1,
  // 2},{3, 4}}" the first pair leaves next at 7, the middle comma, and the second leaves it at 14,
  // the outer closing brace.
  if (!readPair(s, outer + 1, &x, &y, &next)) return engine::Rect();
  std::size_t comma = s.find(',', next);
  if (comma == std::string::npos || !readPair(s, comma + 1, &w, &h, &next)) return engine::Rect();
  if (s.find('}', next) == std::string::npos) return engine::Rect();
  return engine::Rect(x, y, w, h);
}

engine::Color3B parseRGB(const char* text) {
  bool ok = false;
  unsigned v = text ? readHex(text, &ok) : 0;
  if (!ok) v = 0xFF000000u;
  return engine::Color3B((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

engine::Color4B parseRGBA(const char* text) {
  bool ok = false;
  unsigned v = text ? readHex(text, &ok) : 0;
  // Unreadable text becomes opaque black. Six digits are readable but leave the top byte 0, so
  // "FF0000" is red with alpha 0.
  if (!ok) v = 0xFF000000u;
  return engine::Color4B((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, (v >> 24) & 0xFF);
}

std::string writeBool(bool v) { return v ? "true" : "false"; }

std::string writeInt(int v) { return std::to_string(v); }

std::string writeReal(float v) { return format("%.1f", v); }

std::string writePoint(const engine::Vec2& p) { return format("{%.1f, %.1f}", p.x, p.y); }

std::string writeSize(const engine::Size& s) { return format("{%.0f, %.0f}", s.width, s.height); }

std::string writeRect(const engine::Rect& r) {
  return format("{{%.0f, %.0f},{%.0f, %.0f}}", r.origin.x, r.origin.y, r.size.width, r.size.height);
}

std::string writeRGB(const engine::Color3B& c) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%.8X",
                0xFF000000u | (unsigned(c.r) << 16) | (unsigned(c.g) << 8) | unsigned(c.b));
  return buf;
}

std::string writeRGBA(const engine::Color4B& c) {
  char buf[16];
  // The casts matter for alpha: 128 or more shifted left by 24 does not fit a signed 32-bit int.
  std::snprintf(
      buf, sizeof(buf), "%.8X",
      (unsigned(c.a) << 24) | (unsigned(c.r) << 16) | (unsigned(c.g) << 8) | unsigned(c.b));
  return buf;
}

}  // namespace gui
