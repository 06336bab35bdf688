// PolySpriteUI: a SpriteUI that draws its picture as a textured polygon: n texture
// coordinates (u, v, v running down the picture) and 3 x (n - 2) triangle indices. Once the
// picture arrives vertex k sits at (u_k x w, (1 - v_k) x h) of the texture's content size, and
// the anchor point is set from getCenter(). Drawn with one indexed triangles command; the
// arrays are allocated once, so drawing allocates nothing. Without a picture nothing is drawn.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "csprite/sprite_ui.h"
#include "engine/renderer/triangles_command.h"

namespace csprite {

class PolySpriteUI : public SpriteUI {
 public:
  // Corners p1..p4 in picture fractions (y up): texture coordinates (x, 1 - y), triangles
  // 0-1-2 and 0-3-2.
  static PolySpriteUI* create(const char* resName, const engine::Vec2& p1, const engine::Vec2& p2,
                              const engine::Vec2& p3, const engine::Vec2& p4);
  // `coords` holds 2 x count floats, `indices` 3 x (count - 2) entries.
  static PolySpriteUI* create(const char* resName, const float* coords, int count,
                              const int* indices);

  PolySpriteUI() = default;

  // False (nothing kept) for fewer than 3 vertices, more than 65535, or no memory.
  bool initWithUV(const float* coords, const int* indices, int count);
  engine::Vec2 getCenter() const;
  void translate(const engine::Vec2& point);
  void releasePoly();

  int getVertexCount() const { return count_; }
  const std::vector<float>& getPositions() const { return positions_; }
  const std::vector<std::uint16_t>& getIndices() const { return indices_; }

  void OnTextureFinish(engine::SpriteFrame* frame) override;
  void draw(engine::Renderer* renderer, const engine::Mat4& transform,
            std::uint32_t flags) override;

 protected:
  ~PolySpriteUI() override { releasePoly(); }

 private:
  // Vertex k at (u_k x w, (1 - v_k) x h) of the texture's content size; anchor at the centre.
  void placePolygon();

  int count_ = 0;
  std::vector<float> positions_;  // 2 x count
  std::vector<float> uvs_;        // 2 x count
  std::vector<std::uint16_t> indices_;
  std::vector<std::uint8_t> colours_;  // 4 x count, all 255
  std::vector<engine::V3F_C4B_T2F> vertices_;
  engine::TrianglesCommand command_;
};

}  // namespace csprite
