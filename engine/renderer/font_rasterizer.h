// FontRasterizer: turns UTF-8 text into an 8-bit RGBA picture with FreeType. The font file is
// read through the game-file read of the file utilities (FileUtils::getDataFromFile1), so a
// font stored in the patch store is found there once the database switch is on. Faces are
// cached by font name and size. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

enum class TextAlignment { kLeft, kCenter, kRight };

struct TextPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // white, coverage in alpha; top row first
};

class FontRasterizer {
 public:
  static FontRasterizer* getInstance();
  static void destroyInstance();

  // False (logged) when the font cannot be read or the text is empty. Lines break at '\n';
  // each line is aligned within the widest. Invalid UTF-8 bytes are skipped.
  bool render(const std::string& text, const std::string& font_name, float font_size,
              TextAlignment alignment, TextPicture* out);

  // Height of one line of the font at that size (0 when it cannot be loaded).
  int lineHeight(const std::string& font_name, float font_size);
  // Distance from the top of a line to its baseline (0 when the font cannot be loaded).
  int ascender(const std::string& font_name, float font_size);
  // The horizontal advance of one character in pixels; 0 for a character without a glyph or
  // a font that cannot be loaded. The font atlas measure behind the labels' fit test.
  int advance(const std::string& font_name, float font_size, std::uint32_t code_point);
  // UTF-8 to code points; invalid bytes are skipped.
  static std::vector<std::uint32_t> decode(const std::string& text);

 private:
  FontRasterizer();
  ~FontRasterizer();
  struct Impl;
  Impl* impl_;
};

}  // namespace engine
