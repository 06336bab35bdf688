/*
 * Keeps a polygon as texture coordinates and triangle indices, and works out vertex positions once
 * the size of the picture is known. The create functions load the picture first and then pass the
 * arrays to initWithUV, which checks and copies them. placePolygon needs both the polygon and the
 * texture, so it is called from initWithUV when the picture was there first and from
 * OnTextureFinish when it comes later. A count_ of 0 stands for no polygon, and placing and
 * drawing then do nothing.
 */
#include "csprite/poly_sprite_ui.h"

#include <new>

#include "engine/renderer/renderer.h"
#include "engine/renderer/texture2d.h"

namespace csprite {

PolySpriteUI* PolySpriteUI::create(const char* resName, const engine::Vec2& p1,
                                   const engine::Vec2& p2, const engine::Vec2& p3,
                                   const engine::Vec2& p4) {
  // The corners are given y up while v runs down, and placePolygon turns v back: p1 = (0.25, 0.75)
  // is stored as (0.25, 0.25) and lands at (50, 75) in a 200 x 100 picture.
  const float coords[8] = {p1.x, 1 - p1.y, p2.x, 1 - p2.y, p3.x, 1 - p3.y, p4.x, 1 - p4.y};
  const int indices[6] = {0, 1, 2, 0, 3, 2};
  return create(resName, coords, 4, indices);
}

PolySpriteUI* PolySpriteUI::create(const char* resName, const float* coords, int count,
                                   const int* indices) {
  return createUISprite<PolySpriteUI>([=](PolySpriteUI* s) {
    return s->initWithResFile(resName) && s->initWithUV(coords, indices, count);
  });
}

bool PolySpriteUI::initWithUV(const float* coords, const int* indices, int count) {
  releasePoly();
  if (!coords || !indices || count < 3 || count > 65535) return false;
  const std::size_t n = std::size_t(count);
  const std::size_t ni = 3 * (n - 2);
  for (std::size_t i = 0; i < ni; ++i) {
    // Checked before anything is stored, because draw passes the indices on unchecked. With count
    // at most 65535, the narrowing to 16 bits below loses nothing.
    if (indices[i] < 0 || indices[i] >= count) return false;
  }
  try {
    positions_.assign(2 * n, 0.0f);
    uvs_.assign(coords, coords + 2 * n);
    indices_.resize(ni);
    colours_.assign(4 * n, 255);
    vertices_.resize(n);
  } catch (const std::bad_alloc&) {
    releasePoly();
    return false;
  }
  for (std::size_t i = 0; i < ni; ++i) indices_[i] = std::uint16_t(indices[i]);
  // Set only after all arrays are filled, so a failed allocation leaves count_ at 0.
  count_ = count;
  // A picture already loaded was applied inside initWithResFile, before the polygon existed.
  if (isSourceLoaded()) placePolygon();
  return true;
}

void PolySpriteUI::releasePoly() {
  positions_ = {};
  uvs_ = {};
  indices_ = {};
  colours_ = {};
  vertices_ = {};
  count_ = 0;
}

engine::Vec2 PolySpriteUI::getCenter() const {
  if (count_ == 0) return engine::Vec2(0, 0);
  const float x0 = positions_[0], y0 = positions_[1];
  float min_x = x0, min_y = y0;
  for (int k = 1; k < count_; ++k) {
    if (positions_[2 * k] < min_x) min_x = positions_[2 * k];
    if (positions_[2 * k + 1] < min_y) min_y = positions_[2 * k + 1];
  }
  return engine::Vec2((min_x + x0) / 2, (min_y + y0) / 2);
}

void PolySpriteUI::translate(const engine::Vec2& point) {
  engine::Texture2D* texture = getTexture();
  if (!texture) return;
  const engine::Size size = texture->getContentSize();
  if (size.width <= 0 || size.height <= 0) return;
  // The anchor is a fraction of the texture size: point (50, 25) on a 200 x 100 texture gives
  // (0.25, 0.25).
  setAnchorPoint(engine::Vec2(point.x / size.width, point.y / size.height));
}

void PolySpriteUI::OnTextureFinish(engine::SpriteFrame* frame) {
  SpriteUI::OnTextureFinish(frame);
  if (frame) placePolygon();
}

void PolySpriteUI::placePolygon() {
  engine::Texture2D* texture = getTexture();
  if (!texture || count_ == 0) return;
  const engine::Size size = texture->getContentSize();
  for (int k = 0; k < count_; ++k) {
    // Computed from uvs_ and not from the former positions, so a later picture of another size
    // places the polygon afresh.
    positions_[2 * k] = uvs_[2 * k] * size.width;
    positions_[2 * k + 1] = (1 - uvs_[2 * k + 1]) * size.height;
  }
  translate(getCenter());
}

void PolySpriteUI::draw(engine::Renderer* renderer, const engine::Mat4& transform,
                        std::uint32_t /*flags*/) {
  engine::Texture2D* texture = getTexture();
  if (!renderer || !texture || count_ == 0 || !isSourceLoaded()) return;
  for (int k = 0; k < count_; ++k) {
    engine::V3F_C4B_T2F& v = vertices_[std::size_t(k)];
    v.x = positions_[2 * k];
    v.y = positions_[2 * k + 1];
    v.z = 0;
    v.r = colours_[4 * k];
    v.g = colours_[4 * k + 1];
    v.b = colours_[4 * k + 2];
    v.a = colours_[4 * k + 3];
    v.u = uvs_[2 * k];
    v.v = uvs_[2 * k + 1];
  }
  engine::GLProgramState* state =
      getGLProgramState() ? getGLProgramState() : renderer->getDefaultState(texture);
  // The command is a member because the renderer is given its address; it is set up with pointers
  // into vertices_ and indices_.
  command_.init(getGlobalZOrder(), texture, state, getBlendFunc(), vertices_.data(),
                vertices_.size(), indices_.data(), indices_.size(), transform,
                texture->getAlphaTexture());
  renderer->addCommand(&command_);
}

}  // namespace csprite
