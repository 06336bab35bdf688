/*
 * Keeps a text's picture in step with its text and font settings. Each setter stores the new
 * value, calls rebuild and puts the old value back if that fails, so the fields go on describing
 * the picture that is shown. rebuild rasterizes the text and hands the pixels to picture_.
 */
#include "engine/scene/label.h"

#include "engine/renderer/texture2d.h"

namespace engine {

Label* Label::createWithTTF(const std::string& text, const std::string& font_name, float font_size,
                            TextAlignment alignment) {
  auto* l = new Label;
  l->font_name_ = font_name;
  l->font_size_ = font_size;
  l->alignment_ = alignment;
  l->text_ = text;
  // An empty text skips rebuild, so the line height is what tells whether the font can be read.
  if (FontRasterizer::getInstance()->lineHeight(font_name, font_size) <= 0 ||
      (!text.empty() && !l->rebuild())) {
    delete l;
    return nullptr;
  }
  l->autorelease();
  return l;
}

bool Label::rebuild() {
  if (text_.empty()) {
    picture_.clear(this);
    return true;
  }
  TextPicture pic;
  if (!FontRasterizer::getInstance()->render(text_, font_name_, font_size_, alignment_, &pic)) {
    return false;
  }
  return picture_.show(this, pic.rgba.data(), pic.width, pic.height);
}

bool Label::setString(const std::string& text) {
  if (text == text_) return true;
  std::string old = text_;
  text_ = text;
  if (rebuild()) return true;
  text_ = old;
  return false;
}

bool Label::setFontSize(float size) {
  if (size <= 0.0f) return false;
  float old = font_size_;
  font_size_ = size;
  if (rebuild()) return true;
  font_size_ = old;
  return false;
}

bool Label::setAlignment(TextAlignment alignment) {
  TextAlignment old = alignment_;
  alignment_ = alignment;
  if (rebuild()) return true;
  alignment_ = old;
  return false;
}

}  // namespace engine
