// Sprite: a node drawing a rectangle of a texture (the whole texture by default), tinted by
// the node's colour and opacity. Its content size is the rectangle's size; the anchor point
// defaults to the centre.
#pragma once

#include <string>

#include "engine/renderer/renderer.h"
#include "engine/scene/node.h"

namespace engine {

class SpriteFrame;
class Texture2D;

class Sprite : public Node {
 public:
  // Autoreleased. create() has no texture and draws nothing.
  static Sprite* create();
  // The picture comes through the director's texture cache; null when it cannot be read.
  static Sprite* create(const std::string& filename);
  static Sprite* createWithTexture(Texture2D* texture);
  // `rect` in texture pixels, top-left origin.
  static Sprite* createWithTexture(Texture2D* texture, const Rect& rect);
  static Sprite* createWithSpriteFrame(SpriteFrame* frame);

  // Shows the frame: its texture, region and rotation; the content size becomes the frame's
  // size. Null clears the picture.
  void setSpriteFrame(SpriteFrame* frame);
  bool isTextureRectRotated() const { return rotated_; }
  void setBlendFunc(const Renderer::BlendFunc& blend) { blend_ = blend; }
  const Renderer::BlendFunc& getBlendFunc() const { return blend_; }

  void setTexture(Texture2D* texture);
  Texture2D* getTexture() const { return texture_; }
  // Sets the drawn part and the content size to match.
  void setTextureRect(const Rect& rect);
  const Rect& getTextureRect() const { return texture_rect_; }
  void setFlippedX(bool flipped) { flipped_x_ = flipped; }
  void setFlippedY(bool flipped) { flipped_y_ = flipped; }
  bool isFlippedX() const { return flipped_x_; }
  bool isFlippedY() const { return flipped_y_; }

  void draw(Renderer* renderer, const Mat4& transform, std::uint32_t flags) override;

 protected:
  Sprite();
  ~Sprite() override;

 private:
  Texture2D* texture_ = nullptr;
  Rect texture_rect_;
  bool flipped_x_ = false;
  bool flipped_y_ = false;
  bool rotated_ = false;
  Renderer::BlendFunc blend_ = Renderer::kAlphaNonPremultiplied;
};

}  // namespace engine
