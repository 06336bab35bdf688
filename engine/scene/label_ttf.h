// LabelTTF: the GUI's text label. A sprite whose picture is its text drawn with FreeType
// (FontRasterizer) in the label's colour, with an optional outline, drop shadow and underline,
// inside an optional box (the dimensions) with horizontal and vertical alignment.
//
// Fonts: a name ending in ".ttf" or ".otf" is a font file read through the game-file read;
// any other name ("Arial", "Helvetica", the empty name) is a system font name and gets the
// default font, DejaVu Sans from the Debian font package.
//
// The picture carries the colours (text, outline, shadow), so the quad is drawn untinted;
// setColor draws the picture again. Changing anything drawn renders at once; the content size
// is the picture's size: the box (or the text's size without one) plus the outline and
// shadow margins. Sizes are clamped to 1..kMaxFontSize so that a huge size cannot make a
// picture beyond the rasterizer's limit.
//
// The picture lives in the labels' shared atlas (LabelPicture), so that labels drawn one after
// another are one draw call.
//
// getFitText is the fit measure of the font atlas: how many bytes of a text fit a width.
// Main thread only.
#pragma once

#include <cstddef>
#include <string>

#include "engine/base/color.h"
#include "engine/math/size.h"
#include "engine/math/vec2.h"
#include "engine/renderer/font_rasterizer.h"
#include "engine/scene/label_picture.h"
#include "engine/scene/sprite.h"

namespace engine {

enum class VerticalTextAlignment { kTop = 0, kCenter = 1, kBottom = 2 };

class LabelTTF : public Sprite {
 public:
  static constexpr float kMaxFontSize = 1024.0f;
  static const char* const kDefaultFontFile;

  // Autoreleased; null when the font cannot be loaded.
  static LabelTTF* create(const std::string& text, const std::string& font_name, float font_size,
                          const Size& dimensions = Size(),
                          TextAlignment h_alignment = TextAlignment::kLeft,
                          VerticalTextAlignment v_alignment = VerticalTextAlignment::kTop);
  // The font file a font name stands for (see above).
  static std::string resolveFontFile(const std::string& font_name);

  void setString(const std::string& text);
  const std::string& getString() const { return text_; }
  void setFontName(const std::string& font_name);
  const std::string& getFontName() const { return font_name_; }
  void setFontSize(float size);
  float getFontSize() const { return font_size_; }
  // Zero width: no wrapping; zero height: as high as the text.
  void setDimensions(const Size& dimensions);
  const Size& getDimensions() const { return dimensions_; }
  void setHorizontalAlignment(TextAlignment alignment);
  TextAlignment getHorizontalAlignment() const { return h_alignment_; }
  void setVerticalAlignment(VerticalTextAlignment alignment);
  VerticalTextAlignment getVerticalAlignment() const { return v_alignment_; }

  void setColor(const Color3B& color) override;
  // size in pixels, 0 turns the outline off (the colour stays).
  void enableOutline(const Color4B& color, int size);
  int getOutlineSize() const { return outline_size_; }
  const Color4B& getOutlineColor() const { return outline_color_; }
  void enableShadow(const Color4B& color, const Vec2& offset, int blur);
  bool isShadowEnabled() const { return shadow_enabled_; }
  const Vec2& getShadowOffset() const { return shadow_offset_; }
  // Outline and shadow off.
  void disableEffect();
  void setUnderline(bool underline);
  bool isUnderline() const { return underline_; }

  // Bytes of `text` that fit `width` at integer size `size` (see the fit rule in the header of
  // ControlRichLabel, which is its user).
  static std::size_t getFitText(const std::string& text, int width, const std::string& font_name,
                                int size);

 protected:
  LabelTTF() = default;
  ~LabelTTF() override = default;
  Color3B getQuadColor() const override { return Color3B(255, 255, 255); }

 private:
  bool render();

  std::string text_;
  std::string font_name_;
  std::string font_file_;
  float font_size_ = 12.0f;
  Size dimensions_;
  TextAlignment h_alignment_ = TextAlignment::kLeft;
  VerticalTextAlignment v_alignment_ = VerticalTextAlignment::kTop;
  Color3B fill_;
  int outline_size_ = 0;
  Color4B outline_color_{0, 0, 0, 255};
  bool shadow_enabled_ = false;
  Color4B shadow_color_{0, 0, 0, 255};
  Vec2 shadow_offset_;
  bool underline_ = false;
  LabelPicture picture_;
};

}  // namespace engine
