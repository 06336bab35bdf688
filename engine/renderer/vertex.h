// Vertex and blend types shared by the render commands, the renderer and the device.
//
// V3F_C4B_T2F is the one vertex layout of the streamed buffer (24 bytes, no padding):
//   offset 0  position x, y, z (3 floats)
//   offset 12 colour r, g, b, a (4 unsigned bytes, read normalised)
//   offset 16 texture u, v (2 floats; v runs down the texture's rows)
// A quad's four corners are stored bottom-left, bottom-right, top-left, top-right and drawn as
// the triangles (0, 1, 2) and (2, 1, 3).
#pragma once

#include <cstdint>

namespace engine {

struct V3F_C4B_T2F {
  float x, y, z;
  std::uint8_t r, g, b, a;
  float u, v;
};
static_assert(sizeof(V3F_C4B_T2F) == 24, "the streamed vertex layout is 24 bytes");

struct V3F_C4B_T2F_Quad {
  V3F_C4B_T2F bl, br, tl, tr;
};

// Blend factors as GL enums.
struct BlendFunc {
  unsigned int src;
  unsigned int dst;
  constexpr bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
  constexpr bool operator!=(const BlendFunc& o) const { return !(*this == o); }

  static const BlendFunc kDisable;                // one, zero
  static const BlendFunc kAlphaPremultiplied;     // one, one minus source alpha
  static const BlendFunc kAlphaNonPremultiplied;  // source alpha, one minus source alpha
  static const BlendFunc kAdditive;               // source alpha, one
};

}  // namespace engine
