// SpriteFrame: a region of a texture that a sprite shows.
//
// rect: the region in texture pixels (top-left origin) with the size as drawn. When `rotated`,
// the texture holds the picture turned 90 degrees clockwise, so the region occupies
// rect.size.height x rect.size.width texels from rect.origin.
// offset and original (untrimmed) size describe trimmed pictures: the packer cut away empty
// borders, so the drawn region is smaller than the picture and sits `offset` away from the
// centre of a picture of `original size` (in points, y up). A sprite showing the frame has the
// untrimmed size as content size and draws the region at that place.
// mirrored: the sprite showing the frame draws it mirrored horizontally (the mirrored twins of
// csprite animations share their textures with the originals).
// Slice data (scalable UI pictures): mode 0 none, 1 three parts side by side, 2 three parts
// stacked, 3 nine parts; the stretch flag; the slice rectangles in texture pixels.
#pragma once

#include <vector>

#include "engine/base/ref.h"
#include "engine/math/rect.h"
#include "engine/math/size.h"
#include "engine/math/vec2.h"

namespace engine {

class Texture2D;

class SpriteFrame : public Ref {
 public:
  // Autoreleased; null without a texture. The whole-texture form takes its content size.
  static SpriteFrame* createWithTexture(Texture2D* texture);
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated,
                                        const Vec2& offset, const Size& original_size);

  Texture2D* getTexture() const { return texture_; }
  void setTexture(Texture2D* texture);
  const Rect& getRect() const { return rect_; }
  void setRect(const Rect& rect) { rect_ = rect; }
  bool isRotated() const { return rotated_; }
  void setRotated(bool rotated) { rotated_ = rotated; }
  const Vec2& getOffset() const { return offset_; }
  void setOffset(const Vec2& offset) { offset_ = offset; }
  const Size& getOriginalSize() const { return original_size_; }
  void setOriginalSize(const Size& size) { original_size_ = size; }

  bool isMirrored() const { return mirrored_; }
  void setMirrored(bool mirrored) { mirrored_ = mirrored; }

  int getSliceMode() const { return slice_mode_; }
  void setSliceMode(int mode) { slice_mode_ = mode; }
  bool isSliceStretch() const { return slice_stretch_; }
  void setSliceStretch(bool stretch) { slice_stretch_ = stretch; }
  const std::vector<Rect>& getSliceRects() const { return slice_rects_; }
  void addSliceRect(const Rect& r) { slice_rects_.push_back(r); }
  void clearSliceRects() { slice_rects_.clear(); }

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
  bool mirrored_ = false;
  int slice_mode_ = 0;
  bool slice_stretch_ = false;
  std::vector<Rect> slice_rects_;
};

}  // namespace engine
