// Label: a sprite showing a text rendered with a TrueType font (FontRasterizer). The text is
// drawn white into the labels' shared atlas (LabelPicture) and tinted by the node's colour;
// changing the text, font, size or alignment renders it again. The content size is the text's size.
#pragma once

#include <string>

#include "engine/renderer/font_rasterizer.h"
#include "engine/scene/label_picture.h"
#include "engine/scene/sprite.h"

namespace engine {

class Label : public Sprite {
 public:
  // Autoreleased; null when the font cannot be read.
  static Label* createWithTTF(const std::string& text, const std::string& font_name,
                              float font_size, TextAlignment alignment = TextAlignment::kLeft);

  // False (the old picture stays) when the new text cannot be rendered; an empty text shows
  // nothing.
  bool setString(const std::string& text);
  const std::string& getString() const { return text_; }
  bool setFontSize(float size);
  float getFontSize() const { return font_size_; }
  bool setAlignment(TextAlignment alignment);

 protected:
  Label() = default;
  ~Label() override = default;

 private:
  bool rebuild();

  std::string text_;
  std::string font_name_;
  float font_size_ = 12.0f;
  TextAlignment alignment_ = TextAlignment::kLeft;
  LabelPicture picture_;
};

}  // namespace engine
