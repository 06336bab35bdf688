// LabelArtFont: a label whose glyphs are frames of a csprite picture (damage numbers, level
// digits). Each character of the content is drawn with the first frame of the resource's
// animation named by that character ("0", "+", "x"); characters the resource has no animation
// for take no room. Glyphs stand on one base line from x = 0, each the horizontal space apart,
// aligned left (0), centred (1) or right (2) on the node's position; all of them are one quad
// command with the picture's texture, tinted by the node's colour and opacity.
//
// The resource arrives through the csprite layer (UIResUser): until it is ready the label
// draws nothing; content set before that is laid out when it comes. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "csprite/ui_res_user.h"
#include "engine/renderer/quad_command.h"
#include "engine/renderer/vertex.h"
#include "engine/scene/sprite.h"

namespace gui {

class LabelArtFont : public engine::Sprite, public csprite::UIResUser {
 public:
  enum AlignType { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };

  static LabelArtFont* create();
  // The csprite resource of the glyphs.
  static LabelArtFont* createWithSpriteFile(const char* res_name);

  bool setResource(const char* res_name) { return initWithResFile(res_name); }
  // Appends the text's characters (UTF-8).
  void addContent(const std::string& text);
  void clearContent();
  const std::string& getContent() const { return content_; }
  void setHorzSpace(float space);
  float getHorzSpace() const { return horz_space_; }
  void setAlignType(int align);
  int getAlignType() const { return align_; }
  void setColor(const engine::Color3B& color) override;
  void setOpacity(std::uint8_t opacity) override;
  // The glyph quads as they are drawn (node space), after laying out pending content.
  const std::vector<engine::V3F_C4B_T2F_Quad>& getQuads();
  std::size_t getQuadCount() { return getQuads().size(); }

  void OnTextureFinish(engine::SpriteFrame* frame) override;
  void draw(engine::Renderer* renderer, const engine::Mat4& transform,
            std::uint32_t flags) override;

  LabelArtFont() = default;

 protected:
  ~LabelArtFont() override = default;

 private:
  void rebuild();

  std::string content_;
  float horz_space_ = 0.0f;
  int align_ = kAlignLeft;
  bool dirty_ = true;
  engine::Texture2D* glyph_texture_ = nullptr;  // the glyphs' picture (owned by the resource)
  std::vector<engine::V3F_C4B_T2F_Quad> quads_;
  engine::QuadCommand command_;
};

}  // namespace gui
