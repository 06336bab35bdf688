// flatQuad: an axis-aligned quad of one colour in node space, texture coordinates (u0, v0) at
// the top-left and (u1, v1) at the bottom-right; what the GUI's own draws (rich-label
// underlines, art-font glyphs) hand the renderer.
#pragma once

#include <cstdint>

#include "engine/base/color.h"
#include "engine/renderer/vertex.h"

namespace gui {

inline engine::V3F_C4B_T2F_Quad flatQuad(float left, float bottom, float right, float top,
                                         const engine::Color3B& c, std::uint8_t alpha,
                                         float u0 = 0.0f, float v0 = 0.0f, float u1 = 0.0f,
                                         float v1 = 0.0f) {
  engine::V3F_C4B_T2F_Quad q{};
  auto set = [&](engine::V3F_C4B_T2F& v, float x, float y, float u, float vv) {
    v.x = x;
    v.y = y;
    v.z = 0.0f;
    v.r = c.r;
    v.g = c.g;
    v.b = c.b;
    v.a = alpha;
    v.u = u;
    v.v = vv;
  };
  set(q.bl, left, bottom, u0, v1);
  set(q.br, right, bottom, u1, v1);
  set(q.tl, left, top, u0, v0);
  set(q.tr, right, top, u1, v0);
  return q;
}

}  // namespace gui
