/*
 * Turns a texture region, its trim offset, flips and tint into a single quad. The setters record
 * state and set quad_dirty_; updateQuad() then computes positions, texture coordinates and colours
 * in node space. draw() carries that quad through the node's transform on the CPU into world_quad_
 * and queues the result. Texture, frame and program state are each retained by the sprite, while
 * the draw hook is a plain pointer that its owner must keep alive or remove.
 */
#include "engine/scene/sprite.h"

#include <utility>

#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/renderer/gl_program_state.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/sprite_frame_cache.h"
#include "engine/renderer/texture2d.h"
#include "engine/renderer/texture_cache.h"
#include "engine/scene/draw_protocol.h"

namespace engine {

Sprite* Sprite::create() {
  auto* s = new Sprite;
  s->autorelease();
  return s;
}

Sprite* Sprite::create(const std::string& filename) {
  Texture2D* tex = Director::getInstance()->getTextureCache()->addImage(filename);
  return tex ? createWithTexture(tex) : nullptr;
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
  if (!texture) return nullptr;
  return createWithTexture(texture, Rect(Vec2(), texture->getContentSize()));
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect) {
  Sprite* s = create();
  s->setTexture(texture);
  s->setTextureRect(rect);
  return s;
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
  if (!frame) return nullptr;
  Sprite* s = create();
  s->setSpriteFrame(frame);
  return s;
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& name) {
  SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
  if (!frame) {
    log("Sprite: no sprite frame named '%s'", name.c_str());
    return nullptr;
  }
  return createWithSpriteFrame(frame);
}

Sprite::Sprite() { setAnchorPoint(Vec2(0.5f, 0.5f)); }

Sprite::~Sprite() {
  safeRelease(program_state_);
  safeRelease(frame_);
  safeRelease(texture_);
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
  // Retaining first keeps the frame alive when it is the one already held.
  if (frame) frame->retain();
  safeRelease(frame_);
  frame_ = frame;
  if (!frame) {
    // Dropping the texture is what stops the drawing, as draw() returns without one. The content
    // size and texture rectangle keep their last values.
    setTexture(nullptr);
    rotated_ = false;
    mirrored_ = false;
    frame_offset_ = Vec2();
    quad_dirty_ = true;
    return;
  }
  setTexture(frame->getTexture());
  mirrored_ = frame->isMirrored();
  frame_offset_ = frame->getOffset();
  // Assigned directly because setTextureRect() would reset the trim offset taken from the frame.
  texture_rect_ = frame->getRect();
  rotated_ = frame->isRotated();
  Size untrimmed = frame->getOriginalSize();
  // A frame with no usable original size counts as untrimmed and takes its region's size.
  if (untrimmed.width <= 0.0f || untrimmed.height <= 0.0f) untrimmed = texture_rect_.size;
  setContentSize(untrimmed);
  quad_dirty_ = true;
}

bool Sprite::setSpriteFrame(const std::string& name) {
  SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
  if (!frame) {
    log("Sprite: no sprite frame named '%s'", name.c_str());
    return false;
  }
  setSpriteFrame(frame);
  return true;
}

void Sprite::setBlendFunc(const Renderer::BlendFunc& blend) {
  blend_ = blend;
  blend_set_ = true;
}

void Sprite::setTexture(Texture2D* texture) {
  // Nothing is marked dirty for the same texture, so callers that also change the region must set
  // quad_dirty_ themselves, as setSpriteFrame() does.
  if (texture == texture_) return;
  if (texture) texture->retain();
  safeRelease(texture_);
  texture_ = texture;
  // Once setBlendFunc() has been called, its choice survives every texture change.
  if (!blend_set_) {
    blend_ = texture_ && texture_->hasPremultipliedAlpha() ? Renderer::kAlphaPremultiplied
                                                           : Renderer::kAlphaNonPremultiplied;
  }
  quad_dirty_ = true;
}

void Sprite::setTextureRect(const Rect& rect) { setTextureRect(rect, false, rect.size); }

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmed_size) {
  texture_rect_ = rect;
  rotated_ = rotated;
  // With no offset, the region sits centred in the untrimmed size.
  frame_offset_ = Vec2();
  setContentSize(untrimmed_size);
  quad_dirty_ = true;
}

Vec2 Sprite::getOffsetPosition() const {
  const Size& c = getContentSize();
  // The trim offset is measured from the centred place: content 100 wide, region 60 and offset 5
  // give 20 + 5 = 25. updateQuad() negates the offset for a flip, giving 15.
  return Vec2((c.width - texture_rect_.size.width) * 0.5f + frame_offset_.x,
              (c.height - texture_rect_.size.height) * 0.5f + frame_offset_.y);
}

void Sprite::setFlippedX(bool flipped) {
  flipped_x_ = flipped;
  quad_dirty_ = true;
}

void Sprite::setFlippedY(bool flipped) {
  flipped_y_ = flipped;
  quad_dirty_ = true;
}

void Sprite::setColor(const Color3B& color) {
  Node::setColor(color);
  quad_dirty_ = true;
}

void Sprite::setOpacity(std::uint8_t opacity) {
  Node::setOpacity(opacity);
  quad_dirty_ = true;
}

void Sprite::setGLProgramState(GLProgramState* state) {
  if (state) state->retain();
  safeRelease(program_state_);
  program_state_ = state;
}

const V3F_C4B_T2F_Quad& Sprite::getQuad() {
  if (quad_dirty_) updateQuad();
  return quad_;
}

void Sprite::updateQuad() {
  quad_dirty_ = false;
  const Size& content = getContentSize();
  const float w = texture_rect_.size.width, h = texture_rect_.size.height;
  // True when exactly one of the two is set, so flipping a mirrored frame cancels out.
  const bool flip_x = flipped_x_ != mirrored_;
  // The trimmed region's place; flipping mirrors it inside the content rectangle.
  float x0 = (content.width - w) * 0.5f + (flip_x ? -frame_offset_.x : frame_offset_.x);
  float y0 = (content.height - h) * 0.5f + (flipped_y_ ? -frame_offset_.y : frame_offset_.y);
  quad_.bl.x = quad_.tl.x = x0;
  quad_.br.x = quad_.tr.x = x0 + w;
  quad_.bl.y = quad_.br.y = y0;
  quad_.tl.y = quad_.tr.y = y0 + h;
  quad_.bl.z = quad_.br.z = quad_.tl.z = quad_.tr.z = 0.0f;

  if (texture_) {
    const float tw = float(texture_->getPixelsWide()), th = float(texture_->getPixelsHigh());
    // Rows are stored top row first, so v grows downwards on screen. A rotated region holds
    // the picture turned clockwise in h x w texels.
    const float texels_w = rotated_ ? h : w, texels_h = rotated_ ? w : h;
    // A rotated 40 x 20 picture at (8, 16) covers 20 x 40 texels: 8 to 28 across and 16 to 56
    // down, before dividing by the texture's size.
    float u0 = texture_rect_.origin.x / tw, u1 = (texture_rect_.origin.x + texels_w) / tw;
    float v0 = texture_rect_.origin.y / th, v1 = (texture_rect_.origin.y + texels_h) / th;
    if (!rotated_) {
      if (flip_x) std::swap(u0, u1);
      if (flipped_y_) std::swap(v0, v1);
      quad_.bl.u = u0;
      quad_.bl.v = v1;
      quad_.br.u = u1;
      quad_.br.v = v1;
      quad_.tl.u = u0;
      quad_.tl.v = v0;
      quad_.tr.u = u1;
      quad_.tr.v = v0;
    } else {
      // Picture corners in the texture: bottom-left at the region's top-left, bottom-right at
      // its bottom-left, top-left at its top-right.
      if (flip_x) std::swap(v0, v1);
      // Here the picture's width runs along v and its height along u, so each flip swaps the
      // opposite pair from the unrotated case.
      if (flipped_y_) std::swap(u0, u1);
      quad_.bl.u = u0;
      quad_.bl.v = v0;
      quad_.br.u = u0;
      quad_.br.v = v1;
      quad_.tl.u = u1;
      quad_.tl.v = v0;
      quad_.tr.u = u1;
      quad_.tr.v = v1;
    }
  }

  // Asked through the virtual method so that a subclass can replace the tint; the node's opacity
  // applies either way.
  const Color3B c = getQuadColor();
  const std::uint8_t a = getOpacity();
  V3F_C4B_T2F* corners[] = {&quad_.bl, &quad_.br, &quad_.tl, &quad_.tr};
  // The tint has to match the texture's alpha mode: premultiplied blending does not scale colour
  // by alpha again, so an unscaled tint would stay too bright while fading. Red 200 at opacity 128
  // becomes 100.
  const bool premultiply = texture_ && texture_->hasPremultipliedAlpha();
  for (V3F_C4B_T2F* v : corners) {
    if (premultiply) {
      v->r = std::uint8_t(c.r * a / 255);
      v->g = std::uint8_t(c.g * a / 255);
      v->b = std::uint8_t(c.b * a / 255);
    } else {
      v->r = c.r;
      v->g = c.g;
      v->b = c.b;
    }
    v->a = a;
  }
}

void Sprite::draw(Renderer* renderer, const Mat4& transform, std::uint32_t flags) {
  if (!renderer || !texture_) return;
  // The world quad is kept while neither the quad nor the transform changed (the visit says
  // when a transform, this node's or an ancestor's, did).
  if ((flags & kFlagTransformDirty) || !world_valid_) {
    draw_transform_ = transform;
    world_valid_ = false;
  }
  // Runs once draw_transform_ is up to date, so the hook can read it. Commands the hook adds are
  // queued before the sprite's own.
  if (hook_) hook_->onDraw(renderer);
  if (quad_dirty_) {
    updateQuad();
    world_valid_ = false;
  }
  if (!world_valid_) {
    const Mat4& m = draw_transform_;
    // Walks the corners as four consecutive vertices, so the quad type must begin with bl and hold
    // nothing between them.
    const V3F_C4B_T2F* in = &quad_.bl;
    V3F_C4B_T2F* out = &world_quad_.bl;
    for (int i = 0; i < 4; ++i) {
      out[i] = in[i];
      // The matrix is column-major with its translation in m[12] to m[14]. Scale 2 and translation
      // (100, 50) take (10, 5) to (120, 60).
      out[i].x = m.m[0] * in[i].x + m.m[4] * in[i].y + m.m[8] * in[i].z + m.m[12];
      out[i].y = m.m[1] * in[i].x + m.m[5] * in[i].y + m.m[9] * in[i].z + m.m[13];
      out[i].z = m.m[2] * in[i].x + m.m[6] * in[i].y + m.m[10] * in[i].z + m.m[14];
    }
    world_valid_ = true;
  }
  GLProgramState* state = program_state_ ? program_state_ : renderer->getDefaultState(texture_);
  // The vertices are already in world space, so no transform is passed.
  command_.initWorld(getGlobalZOrder(), texture_, state, blend_, &world_quad_, 1,
                     texture_->getAlphaTexture());
  renderer->addCommand(&command_);
}

}  // namespace engine
