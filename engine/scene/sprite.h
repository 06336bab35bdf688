// Sprite: a node drawing a region of a texture (a sprite frame, or the whole texture), tinted
// by the node's colour and opacity, as one quad command.
//
// Geometry: the content size is the frame's untrimmed size; the region is drawn at its
// trimmed place inside it (see SpriteFrame). The anchor point defaults to the centre.
// Flipping mirrors the picture inside the content rectangle, the trim offset included; a
// mirrored frame is drawn as if flipped horizontally (flipping it again shows it unmirrored).
// Blending: straight alpha, or premultiplied alpha for a texture that says so, unless a blend
// function was set. The program state is the renderer's default for the texture's alpha mode
// unless one was set.
//
// The quad is rebuilt only when the frame, texture rectangle, flips, colour or opacity change;
// drawing queues it with the node's world transform.
#pragma once

#include <string>

#include "engine/renderer/quad_command.h"
#include "engine/renderer/renderer.h"
#include "engine/scene/node.h"

namespace engine {

class DrawProtocol;
class GLProgramState;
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
  // The frame of that name in the sprite-frame cache; null (logged) when there is none.
  static Sprite* createWithSpriteFrameName(const std::string& name);

  // Shows the frame: its texture, region, rotation, trim and mirrored flag; the content size
  // becomes the frame's untrimmed size. The frame is retained. Null clears the picture (the
  // sprite then draws nothing).
  void setSpriteFrame(SpriteFrame* frame);
  // The frame named in the sprite-frame cache; false (logged, nothing changed) without one.
  bool setSpriteFrame(const std::string& name);
  // The frame shown, or null (a sprite made from a texture shows no frame object).
  SpriteFrame* getSpriteFrame() const { return frame_; }
  bool isTextureRectRotated() const { return rotated_; }
  bool isFrameMirrored() const { return mirrored_; }
  void setBlendFunc(const Renderer::BlendFunc& blend);
  const Renderer::BlendFunc& getBlendFunc() const { return blend_; }

  void setTexture(Texture2D* texture);
  Texture2D* getTexture() const { return texture_; }
  // Sets the drawn part and the content size to match (no trim).
  void setTextureRect(const Rect& rect);
  // The drawn part, its rotation and the untrimmed size it sits in (trim offset 0).
  void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmed_size);
  const Rect& getTextureRect() const { return texture_rect_; }
  // Where the region sits inside the content rectangle: its lower-left corner, unflipped.
  Vec2 getOffsetPosition() const;
  void setFlippedX(bool flipped);
  void setFlippedY(bool flipped);
  bool isFlippedX() const { return flipped_x_; }
  bool isFlippedY() const { return flipped_y_; }

  void setColor(const Color3B& color) override;
  void setOpacity(std::uint8_t opacity) override;

  // Null goes back to the renderer's default for the texture. Retained.
  void setGLProgramState(GLProgramState* state);
  GLProgramState* getGLProgramState() const { return program_state_; }

  // The extra draw hook (see DrawProtocol); null removes it.
  void setDrawHook(DrawProtocol* hook) { hook_ = hook; }
  DrawProtocol* getDrawHook() const { return hook_; }
  // The quad as it will be drawn, in node space, and the world transform of the last draw
  // (what a hook needs to copy the sprite's picture).
  const V3F_C4B_T2F_Quad& getQuad();
  const Mat4& getDrawTransform() const { return draw_transform_; }

  void draw(Renderer* renderer, const Mat4& transform, std::uint32_t flags) override;

 protected:
  Sprite();
  ~Sprite() override;
  // The colour the quad is tinted with: the node's colour. A sprite whose picture carries its
  // colours already (a label with an outline) answers white.
  virtual Color3B getQuadColor() const { return getColor(); }
  // Makes the next draw rebuild the quad (after getQuadColor() changes its answer).
  void markQuadDirty() { quad_dirty_ = true; }

 private:
  void updateQuad();

  Texture2D* texture_ = nullptr;             // retained
  SpriteFrame* frame_ = nullptr;             // retained
  GLProgramState* program_state_ = nullptr;  // retained
  DrawProtocol* hook_ = nullptr;
  Rect texture_rect_;
  Vec2 frame_offset_;
  bool flipped_x_ = false;
  bool flipped_y_ = false;
  bool rotated_ = false;
  bool mirrored_ = false;
  bool blend_set_ = false;
  bool quad_dirty_ = true;
  Renderer::BlendFunc blend_ = Renderer::kAlphaNonPremultiplied;
  V3F_C4B_T2F_Quad quad_{};
  // quad_ through draw_transform_, rebuilt when either changes.
  V3F_C4B_T2F_Quad world_quad_{};
  bool world_valid_ = false;
  QuadCommand command_;
  Mat4 draw_transform_;
};

}  // namespace engine
