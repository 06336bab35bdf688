// SpriteFrame: a region of a texture that a sprite shows.
//
// rect: the region in texture pixels (top-left origin) with the size as drawn. When `rotated`,
// the texture holds the picture turned 90 degrees clockwise, so the region occupies
// rect.size.height x rect.size.width texels from rect.origin.
// offset and original size describe trimmed pictures: the drawn region sits `offset` away from
// the centre of a picture of `original size` (in points, y up).
#pragma once

#include "engine/base/ref.h"
#include "engine/math/rect.h"
#include "engine/math/size.h"
#include "engine/math/vec2.h"

namespace engine {

class Texture2D;

class SpriteFrame : public Ref {
 public:
  // Autoreleased; null without a texture. The whole-texture form takes its size.
  static SpriteFrame* createWithTexture(Texture2D* texture);
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated,
                                        const Vec2& offset, const Size& original_size);

  Texture2D* getTexture() const { return texture_; }
  const Rect& getRect() const { return rect_; }
  bool isRotated() const { return rotated_; }
  const Vec2& getOffset() const { return offset_; }
  const Size& getOriginalSize() const { return original_size_; }
  SpriteFrame* clone() const;

 protected:
  SpriteFrame() = default;
  ~SpriteFrame() override;

 private:
  Texture2D* texture_ = nullptr;  // retained
  Rect rect_;
  bool rotated_ = false;
  Vec2 offset_;
  Size original_size_;
};

}  // namespace engine
