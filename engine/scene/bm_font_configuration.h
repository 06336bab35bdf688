// BMFontConfiguration: the description of a bitmap font (the text ".fnt" form): the line
// height and base line, the atlas picture, each character's rectangle in it with its offsets
// and advance, and kerning pairs. Read through the game-file read
// (FileUtils::getDataFromFile1), so fonts in the patch store are found there.
//
//   common lineHeight=32 base=26 scaleW=256 scaleH=256 pages=1
//   page id=0 file="digits.png"
//   char id=48 x=0 y=0 width=16 height=24 xoffset=0 yoffset=2 xadvance=17 page=0 chnl=0
//   kerning first=49 second=48 amount=-1
//
// The atlas name is taken relative to the font file's directory. Lines of other kinds and
// fields that do not read are skipped; a file with no "common" line, no page or no character
// is refused (null, logged). At most kMaxChars characters and kerning pairs are kept.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "engine/base/ref.h"
#include "engine/math/rect.h"

namespace engine {

struct BMFontDef {
  std::uint32_t id = 0;
  Rect rect;  // atlas pixels, top-left origin
  int x_offset = 0;
  int y_offset = 0;
  int x_advance = 0;
};

class BMFontConfiguration : public Ref {
 public:
  static constexpr std::size_t kMaxChars = 65536;

  // Autoreleased; null (logged) when the file cannot be read or is not a bitmap font.
  static BMFontConfiguration* create(const std::string& fnt_file);
  // The same from the file's text (the atlas is taken relative to `fnt_file`'s directory).
  static BMFontConfiguration* createWithText(const std::string& text, const std::string& fnt_file);

  int getCommonHeight() const { return line_height_; }
  int getBase() const { return base_; }
  const std::string& getAtlasName() const { return atlas_; }
  // Null for a character the font does not have.
  const BMFontDef* getDef(std::uint32_t id) const;
  std::size_t getCharCount() const { return chars_.size(); }
  int getKerning(std::uint32_t first, std::uint32_t second) const;

 private:
  BMFontConfiguration() = default;
  bool parse(const std::string& text, const std::string& fnt_file);

  int line_height_ = 0;
  int base_ = 0;
  std::string atlas_;
  std::unordered_map<std::uint32_t, BMFontDef> chars_;
  std::map<std::uint64_t, int> kerning_;
};

}  // namespace engine
