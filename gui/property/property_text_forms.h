// The text forms of property values, shared by layout documents, style sheets, control copies
// and the rich label's markup. Each parse* reads a text the way its form says and falls back
// to the form's zero value; each write* gives the text a property's get() returns.
//
//   bool   "true"/"yes"/"1..." -> true, "false"/"no"/"0..." and anything else -> false
//   int    like scanf "%d", unreadable -> 0                         written "%d"
//   real   like scanf "%f", unreadable -> 0                         written "%.1f"
//   point  {x, y}: the text between the first '{' and the first '}' splits at the comma into
//          exactly two non-empty numbers, else (0, 0)                written "{%.1f, %.1f}"
//   size   as point                                                  written "{%.0f, %.0f}"
//   rect   {{x, y},{w, h}}                                           written "{{%.0f, %.0f},{%.0f,
//   %.0f}}" rgb    " %8X" as AARRGGBB, AA ignored, unreadable -> FF000000    written "%.8X" of FF
//   RR GG BB rgba   the same with AA as alpha                                 written "%.8X" of AA
//   RR GG BB
//
// Main thread only (as every GUI call).
#pragma once

#include <string>

#include "engine/base/color.h"
#include "engine/math/rect.h"
#include "engine/math/size.h"
#include "engine/math/vec2.h"

namespace gui {

bool parseBool(const char* text);
int parseInt(const char* text);
float parseReal(const char* text);
engine::Vec2 parsePoint(const char* text);
engine::Size parseSize(const char* text);
engine::Rect parseRect(const char* text);
engine::Color3B parseRGB(const char* text);
engine::Color4B parseRGBA(const char* text);

std::string writeBool(bool v);
std::string writeInt(int v);
std::string writeReal(float v);
std::string writePoint(const engine::Vec2& p);
std::string writeSize(const engine::Size& s);
std::string writeRect(const engine::Rect& r);
std::string writeRGB(const engine::Color3B& c);
std::string writeRGBA(const engine::Color4B& c);

}  // namespace gui
