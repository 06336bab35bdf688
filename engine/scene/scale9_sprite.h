// Scale9Sprite: a picture cut into nine parts by its cap insets and stretched to the content
// size so that the corners keep their size: the top and bottom edges stretch sideways only,
// the left and right edges up and down only, and the centre both ways.
//
// Cap insets: the centre part, in texture pixels (top-left origin) like the frame's region, so
// they lie inside that region (they are clipped to it). Zero-sized insets take the middle third
// of the region. A zero-width (or zero-height) centre gives three parts side by side (or
// stacked). When the content is smaller than the two caps together, the caps shrink in
// proportion rather than overlap. Rotated frames are read through their rotation. The content
// size starts as the region's size. Drawn as one quad command of nine quads.
#pragma once

#include <string>

#include "engine/renderer/quad_command.h"
#include "engine/renderer/renderer.h"
#include "engine/scene/node.h"

namespace engine {

class SpriteFrame;

class Scale9Sprite : public Node {
 public:
  // Autoreleased. create() is empty until initWithSpriteFrame.
  static Scale9Sprite* create();
  // The picture through the director's texture cache; null (logged) when it cannot be read.
  static Scale9Sprite* create(const std::string& file, const Rect& cap_insets);
  static Scale9Sprite* createWithSpriteFrame(SpriteFrame* frame, const Rect& cap_insets);

  // Shows the frame (retained) cut by the insets; false for no frame. Keeps a content size
  // already set, else takes the region's size.
  bool initWithSpriteFrame(SpriteFrame* frame, const Rect& cap_insets);
  SpriteFrame* getSpriteFrame() const { return frame_; }
  void setCapInsets(const Rect& cap_insets);
  const Rect& getCapInsets() const { return cap_insets_; }
  // The region's size.
  Size getOriginalSize() const;
  // Rebuilds the nine parts on the next draw.
  void markSlicesDirty() { dirty_ = true; }

  void setContentSize(const Size& size) override;
  void setColor(const Color3B& color) override;
  void setOpacity(std::uint8_t opacity) override;
  void setBlendFunc(const Renderer::BlendFunc& blend) { blend_ = blend; }
  const Renderer::BlendFunc& getBlendFunc() const { return blend_; }

  void draw(Renderer* renderer, const Mat4& transform, std::uint32_t flags) override;

 protected:
  Scale9Sprite() { setAnchorPoint(Vec2(0.5f, 0.5f)); }
  ~Scale9Sprite() override;

 private:
  void rebuild();

  SpriteFrame* frame_ = nullptr;  // retained
  Rect cap_insets_;
  bool size_set_ = false;
  bool dirty_ = true;
  Renderer::BlendFunc blend_ = Renderer::kAlphaNonPremultiplied;
  V3F_C4B_T2F_Quad quads_[9] = {};
  QuadCommand command_;
};

}  // namespace engine
