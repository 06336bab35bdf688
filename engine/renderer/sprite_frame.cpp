/*
 * Builds sprite frames through factories that all end in the full form, where a null texture is
 * refused and the texture retained; setTexture swaps that reference and the destructor gives it
 * back.
 */
#include "engine/renderer/sprite_frame.h"

#include "engine/renderer/texture2d.h"

namespace engine {

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture) {
  if (!texture) return nullptr;
  return createWithTexture(texture, Rect(Vec2(), texture->getContentSize()));
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect) {
  return createWithTexture(texture, rect, false, Vec2(), rect.size);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated,
                                            const Vec2& offset, const Size& original_size) {
  if (!texture) return nullptr;
  auto* f = new SpriteFrame;
  texture->retain();
  f->texture_ = texture;
  f->rect_ = rect;
  f->rotated_ = rotated;
  f->offset_ = offset;
  f->original_size_ = original_size;
  f->autorelease();
  return f;
}

SpriteFrame::~SpriteFrame() { safeRelease(texture_); }

void SpriteFrame::setTexture(Texture2D* texture) {
  if (texture == texture_ || !texture) return;
  // Retain comes before release because the new texture may be held by nothing but the old one, as
  // its alpha texture.
  texture->retain();
  safeRelease(texture_);
  texture_ = texture;
}

SpriteFrame* SpriteFrame::clone() const {
  SpriteFrame* f = createWithTexture(texture_, rect_, rotated_, offset_, original_size_);
  if (!f) return nullptr;
  // The factory takes no mirror or slice data, so these are copied by hand; the copy holds its own
  // reference to the shared texture.
  f->mirrored_ = mirrored_;
  f->slice_mode_ = slice_mode_;
  f->slice_stretch_ = slice_stretch_;
  f->slice_rects_ = slice_rects_;
  return f;
}

}  // namespace engine
