#include "engine/renderer/sprite_frame.h"

#include "engine/renderer/texture2d.h"

namespace engine {

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture) {
  if (!texture) return nullptr;
  Size s = texture->getContentSize();
  return createWithTexture(texture, Rect(Vec2(), s), false, Vec2(), s);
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

SpriteFrame* SpriteFrame::clone() const {
  return createWithTexture(texture_, rect_, rotated_, offset_, original_size_);
}

}  // namespace engine
