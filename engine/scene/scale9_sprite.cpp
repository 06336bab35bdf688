/*
 * Draws one frame as a three by three grid of quads. The setters only store values and raise
 * dirty_; rebuild() later turns the frame's region, the insets, the content size and the tint into
 * vertices in node space, and draw() calls it just before queuing the command. The frame is held
 * by a retain of its own, released when another replaces it or the node dies. After a change made
 * inside the frame itself, call markSlicesDirty(), since nothing here watches it.
 */
#include "engine/scene/scale9_sprite.h"

#include <algorithm>

#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/renderer/texture_cache.h"

namespace engine {

Scale9Sprite* Scale9Sprite::create() {
  auto* s = new Scale9Sprite;
  s->autorelease();
  return s;
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& cap_insets) {
  Texture2D* tex = Director::getInstance()->getTextureCache()->addImage(file);
  if (!tex) {
    log("Scale9Sprite: cannot load '%s'", file.c_str());
    return nullptr;
  }
  return createWithSpriteFrame(SpriteFrame::createWithTexture(tex), cap_insets);
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* frame, const Rect& cap_insets) {
  if (!frame) return nullptr;
  Scale9Sprite* s = create();
  s->initWithSpriteFrame(frame, cap_insets);
  return s;
}

Scale9Sprite::~Scale9Sprite() { safeRelease(frame_); }

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* frame, const Rect& cap_insets) {
  if (!frame) return false;
  // Retained before the old one is released, so that passing the frame already shown cannot
  // destroy it.
  frame->retain();
  safeRelease(frame_);
  frame_ = frame;
  cap_insets_ = cap_insets;
  Texture2D* tex = frame->getTexture();
  // Chosen afresh for each frame, so a custom blend function has to be set after this call.
  blend_ = tex && tex->hasPremultipliedAlpha() ? Renderer::kAlphaPremultiplied
                                               : Renderer::kAlphaNonPremultiplied;
  // Calls the base version on purpose: the override would set size_set_, and later frames could
  // then no longer bring their own size.
  if (!size_set_) Node::setContentSize(frame->getRect().size);
  dirty_ = true;
  return true;
}

void Scale9Sprite::setCapInsets(const Rect& cap_insets) {
  cap_insets_ = cap_insets;
  dirty_ = true;
}

Size Scale9Sprite::getOriginalSize() const { return frame_ ? frame_->getRect().size : Size(); }

void Scale9Sprite::setContentSize(const Size& size) {
  Node::setContentSize(size);
  size_set_ = true;
  dirty_ = true;
}

// The tint is baked into the vertices, so a new colour needs a rebuild.
void Scale9Sprite::setColor(const Color3B& color) {
  Node::setColor(color);
  dirty_ = true;
}

void Scale9Sprite::setOpacity(std::uint8_t opacity) {
  Node::setOpacity(opacity);
  dirty_ = true;
}

void Scale9Sprite::rebuild() {
  dirty_ = false;
  const Texture2D* tex = frame_->getTexture();
  const Rect& region = frame_->getRect();
  const float w = region.size.width, h = region.size.height;
  const float tw = float(tex->getPixelsWide()), th = float(tex->getPixelsHigh());
  // Keeps uv() from dividing by zero. The quads stay as they were, all zeros if none were built
  // yet.
  if (w <= 0.0f || h <= 0.0f || tw <= 0.0f || th <= 0.0f) return;

  // The centre part in picture space (origin at the picture's top-left).
  Rect centre(cap_insets_.origin.x - region.origin.x, cap_insets_.origin.y - region.origin.y,
              cap_insets_.size.width, cap_insets_.size.height);
  // The default applies only when the origin is zero too; zero-sized insets elsewhere stay a split
  // point. A 90 x 60 picture gets the centre (30, 20, 30, 20).
  if (cap_insets_.size.width <= 0.0f && cap_insets_.size.height <= 0.0f &&
      cap_insets_.origin == Vec2()) {
    centre = Rect(w / 3.0f, h / 3.0f, w / 3.0f, h / 3.0f);
  }
  // Each right or bottom cut is clamped from its left or top one, so columns and rows never run
  // backwards. With w = 90, a centre at 70 of width 40 gives cl = 70 and cr = 90, leaving no right
  // cap.
  const float cl = std::clamp(centre.origin.x, 0.0f, w);
  const float cr = std::clamp(centre.origin.x + std::max(centre.size.width, 0.0f), cl, w);
  const float ct = std::clamp(centre.origin.y, 0.0f, h);
  const float cb = std::clamp(centre.origin.y + std::max(centre.size.height, 0.0f), ct, h);
  // Source columns and rows (picture space, y down).
  const float sx[4] = {0.0f, cl, cr, w};
  const float sy[4] = {0.0f, ct, cb, h};

  // Destination columns and rows (node space, y up); caps shrink when they do not fit.
  const Size& size = getContentSize();
  float left = cl, right = w - cr, top = ct, bottom = h - cb;
  // Caps of 30 and 30 in a width of 40 give k = 2/3, so 20 each and an empty centre.
  if (left + right > size.width && left + right > 0.0f) {
    const float k = size.width / (left + right);
    left *= k;
    right *= k;
  }
  if (top + bottom > size.height && top + bottom > 0.0f) {
    const float k = size.height / (top + bottom);
    top *= k;
    bottom *= k;
  }
  const float dx[4] = {0.0f, left, size.width - right, size.width};
  // Row 0 is the picture's top, which lies at the largest y in node space.
  const float dy[4] = {size.height, size.height - top, bottom, 0.0f};  // by source row

  // Picture point to texture coordinate, through the frame's rotation (stored clockwise).
  const bool rotated = frame_->isRotated();
  // In a rotated region, moving right in the picture moves down the texture, and moving down moves
  // left. With the region at (10, 20) and h = 60, the picture's top-left reads from (70, 20).
  auto uv = [&](float px, float py, float* u, float* v) {
    const float x = rotated ? region.origin.x + (h - py) : region.origin.x + px;
    const float y = rotated ? region.origin.y + px : region.origin.y + py;
    *u = x / tw;
    *v = y / th;
  };
  const Color3B& c = getColor();
  const std::uint8_t a = getOpacity();
  const bool pm = tex->hasPremultipliedAlpha();
  const std::uint8_t r = pm ? std::uint8_t(c.r * a / 255) : c.r;
  const std::uint8_t g = pm ? std::uint8_t(c.g * a / 255) : c.g;
  const std::uint8_t b = pm ? std::uint8_t(c.b * a / 255) : c.b;
  int q = 0;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col, ++q) {
      V3F_C4B_T2F_Quad& quad = quads_[q];
      // bl = (col, row + 1), br = (col + 1, row + 1), tl = (col, row), tr = (col + 1, row).
      struct Corner {
        V3F_C4B_T2F* v;
        int cx, ry;
      } corners[4] = {{&quad.bl, col, row + 1},
                      {&quad.br, col + 1, row + 1},
                      {&quad.tl, col, row},
                      {&quad.tr, col + 1, row}};
      for (const Corner& k : corners) {
        k.v->x = dx[k.cx];
        k.v->y = dy[k.ry];
        k.v->z = 0.0f;
        uv(sx[k.cx], sy[k.ry], &k.v->u, &k.v->v);
        k.v->r = r;
        k.v->g = g;
        k.v->b = b;
        k.v->a = a;
      }
    }
  }
}

void Scale9Sprite::draw(Renderer* renderer, const Mat4& transform, std::uint32_t) {
  if (!renderer || !frame_ || !frame_->getTexture()) return;
  if (dirty_) rebuild();
  Texture2D* tex = frame_->getTexture();
  // The vertices stay in node space and the transform goes with the command, so moving the node
  // needs no rebuild.
  command_.init(getGlobalZOrder(), tex, renderer->getDefaultState(tex), blend_, quads_, 9,
                transform, tex->getAlphaTexture());
  renderer->addCommand(&command_);
}

}  // namespace engine
