/*
 * Turns UTF-8 text into a white picture whose alpha channel holds the glyph shapes, and measures
 * fonts for layout. The measuring methods and render round the size to whole pixels and ask
 * Impl::face for the font, which is loaded once per name and size. Advances and rendered glyphs
 * are then cached under that face's address, so a face must stay in place until the destructor
 * empties the caches. Nothing here is locked.
 */
#include "engine/renderer/font_rasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

#include "engine/base/data.h"
#include "engine/base/log.h"
#include "engine/platform/file_utils.h"

namespace engine {
namespace {

// Reset to null by destroyInstance, so a later getInstance starts again with empty caches.
FontRasterizer* g_rasterizer = nullptr;

// The largest picture a label may make; longer texts are cut at this size.
constexpr int kMaxSide = 4096;

// Skips malformed input one byte at a time and goes on with the next, so bad bytes vanish from the
// text without a replacement character.
std::vector<std::uint32_t> decodeUtf8(const std::string& s) {
  std::vector<std::uint32_t> out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte tell how many continuation bytes follow; -1 marks a byte
    // that cannot start a character.
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
      ++i;  // a stray continuation byte, or a sequence cut short by the end
      continue;
    }
    // Keeps the payload bits of the first byte, and each continuation byte adds six. For E2 82 AC:
    // 2, then 0x82, then 0x20AC.
    std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

}  // namespace

struct FontRasterizer::Impl {
  FT_Library library = nullptr;
  struct Face {
    FT_Face face = nullptr;
    Data bytes;  // FreeType reads the face from this memory while it lives
  };
  std::map<std::pair<std::string, int>, std::unique_ptr<Face>> faces;
  // Advances already measured, by face and code point (the labels' fit test asks for the
  // same characters over and over).
  std::unordered_map<const Face*, std::unordered_map<std::uint32_t, int>> advances;
  // Rendered glyphs, by face and code point, so that a text is not rasterized glyph by glyph
  // each time it is drawn. A glyph FreeType cannot load is kept as `missing`.
  struct Glyph {
    bool missing = false;
    int left = 0, top = 0, advance = 0;
    unsigned rows = 0, width = 0;
    std::vector<std::uint8_t> bits;  // rows * width
  };
  std::unordered_map<const Face*, std::unordered_map<std::uint32_t, Glyph>> glyphs;

  // The pixels are copied because FreeType reuses the face's glyph slot for the next load. The
  // returned reference stays valid while further glyphs are added, since growing an unordered_map
  // does not move its elements.
  const Glyph& glyph(Face* f, std::uint32_t cp) {
    auto& cache = glyphs[f];
    auto it = cache.find(cp);
    if (it != cache.end()) return it->second;
    Glyph g;
    if (FT_Load_Char(f->face, cp, FT_LOAD_RENDER) != 0) {
      g.missing = true;
    } else {
      const FT_GlyphSlot slot = f->face->glyph;
      const FT_Bitmap& bm = slot->bitmap;
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      // FreeType gives advances in 1/64 pixel; the shift drops the fraction, so 700 becomes 10.
      g.advance = static_cast<int>(slot->advance.x >> 6);
      g.rows = bm.rows;
      g.width = bm.width;
      g.bits.resize(std::size_t(bm.rows) * bm.width);
      for (unsigned row = 0; row < bm.rows; ++row) {
        for (unsigned col = 0; col < bm.width; ++col)
          g.bits[std::size_t(row) * bm.width + col] = bm.buffer[row * unsigned(bm.pitch) + col];
      }
    }
    return cache.emplace(cp, std::move(g)).first->second;
  }

  // The pixel size is set on the FreeType face itself, so each size of a font needs its own entry.
  // Failures are not stored: the next request reads the file and logs again. Returns null on
  // failure.
  Face* face(const std::string& name, int pixel_size) {
    auto key = std::make_pair(name, pixel_size);
    auto it = faces.find(key);
    if (it != faces.end()) return it->second.get();
    if (!library) return nullptr;
    auto f = std::make_unique<Face>();
    f->bytes = FileUtils::getInstance()->getDataFromFile1(name, false, false);
    if (f->bytes.isNull()) {
      log("FontRasterizer: cannot read the font %s", name.c_str());
      return nullptr;
    }
    if (FT_New_Memory_Face(library, f->bytes.getBytes(), static_cast<FT_Long>(f->bytes.getSize()),
                           0, &f->face) != 0) {
      log("FontRasterizer: %s is not a font", name.c_str());
      return nullptr;
    }
    FT_Set_Pixel_Sizes(f->face, 0, static_cast<FT_UInt>(pixel_size));
    Face* raw = f.get();
    faces[key] = std::move(f);
    return raw;
  }
};

FontRasterizer* FontRasterizer::getInstance() {
  if (!g_rasterizer) g_rasterizer = new FontRasterizer;
  return g_rasterizer;
}

void FontRasterizer::destroyInstance() {
  delete g_rasterizer;
  g_rasterizer = nullptr;
}

FontRasterizer::FontRasterizer() : impl_(new Impl) {
  // With a null library, face() finds no font, so measurements are 0 and render fails.
  if (FT_Init_FreeType(&impl_->library) != 0) {
    log("FontRasterizer: FreeType did not start");
    impl_->library = nullptr;
  }
}

// Faces are closed before the library that owns them, and before clearing the map frees the bytes
// they read from.
FontRasterizer::~FontRasterizer() {
  impl_->glyphs.clear();
  impl_->advances.clear();
  for (auto& kv : impl_->faces) FT_Done_Face(kv.second->face);
  impl_->faces.clear();
  if (impl_->library) FT_Done_FreeType(impl_->library);
  delete impl_;
}

int FontRasterizer::lineHeight(const std::string& font_name, float font_size) {
  // Rounds to the nearest pixel and never below 1: 23.5 gives 24, 0.3 gives 1.
  int px = std::max(1, static_cast<int>(font_size + 0.5f));
  Impl::Face* f = impl_->face(font_name, px);
  if (!f) return 0;
  // Rounds up from 1/64 pixel: 1810 is 28.3 pixels and gives 29.
  return static_cast<int>((f->face->size->metrics.height + 63) >> 6);
}

int FontRasterizer::ascender(const std::string& font_name, float font_size) {
  int px = std::max(1, static_cast<int>(font_size + 0.5f));
  Impl::Face* f = impl_->face(font_name, px);
  if (!f) return 0;
  return static_cast<int>((f->face->size->metrics.ascender + 63) >> 6);
}

int FontRasterizer::advance(const std::string& font_name, float font_size,
                            std::uint32_t code_point) {
  int px = std::max(1, static_cast<int>(font_size + 0.5f));
  Impl::Face* f = impl_->face(font_name, px);
  if (!f) return 0;
  auto& cache = impl_->advances[f];
  auto it = cache.find(code_point);
  if (it != cache.end()) return it->second;
  int adv = 0;
  // Index 0 means the font has no such character; it measures 0, and that answer is cached too.
  FT_UInt glyph = FT_Get_Char_Index(f->face, code_point);
  if (glyph != 0 && FT_Load_Glyph(f->face, glyph, FT_LOAD_DEFAULT) == 0)
    adv = static_cast<int>(f->face->glyph->advance.x >> 6);
  cache.emplace(code_point, adv);
  return adv;
}

std::vector<std::uint32_t> FontRasterizer::decode(const std::string& text) {
  return decodeUtf8(text);
}

// Works in two passes, first measuring the lines to size the picture, then drawing. On failure
// `out` is left untouched.
bool FontRasterizer::render(const std::string& text, const std::string& font_name,
                            float font_size, TextAlignment alignment, TextPicture* out) {
  const int px = std::max(1, static_cast<int>(font_size + 0.5f));
  Impl::Face* f = impl_->face(font_name, px);
  if (!f) return false;
  FT_Face face = f->face;
  const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  const int line_height = std::max(1, static_cast<int>((face->size->metrics.height + 63) >> 6));

  // Split into lines of code points and measure each by its advances.
  std::vector<std::vector<std::uint32_t>> lines(1);
  for (std::uint32_t cp : decodeUtf8(text)) {
    if (cp == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(cp);
    }
  }
  std::vector<int> widths;
  int width = 0;
  for (const auto& line : lines) {
    int w = 0;
    for (std::uint32_t cp : line) {
      const Impl::Glyph& g = impl_->glyph(f, cp);
      if (!g.missing) w += g.advance;
    }
    widths.push_back(w);
    width = std::max(width, w);
  }
  // True for empty text or when no glyph has an advance.
  if (width <= 0) {
    log("FontRasterizer: nothing to draw for \"%s\"", text.c_str());
    return false;
  }
  width = std::min(width, kMaxSide);
  const int height = std::min(line_height * static_cast<int>(lines.size()), kMaxSide);
  std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * height, 0);
  for (std::size_t li = 0; li < lines.size(); ++li) {
    // A line wider than the picture starts at a negative x unless it is left aligned. A centred
    // line of 5000 pixels in 4096 starts at -452 and loses 452 pixels on each side.
    int pen_x = alignment == TextAlignment::kLeft     ? 0
                : alignment == TextAlignment::kCenter ? (width - widths[li]) / 2
                                                      : width - widths[li];
    // With a line height of 29 and an ascender of 20, the second line's baseline is row 49; a
    // glyph whose top is 14 starts at row 35.
    const int baseline = static_cast<int>(li) * line_height + ascender;
    for (std::uint32_t cp : lines[li]) {
      const Impl::Glyph& g = impl_->glyph(f, cp);
      if (g.missing) continue;
      for (unsigned row = 0; row < g.rows; ++row) {
        const int y = baseline - g.top + static_cast<int>(row);
        if (y < 0 || y >= height) continue;
        for (unsigned col = 0; col < g.width; ++col) {
          const int x = pen_x + g.left + static_cast<int>(col);
          if (x < 0 || x >= width) continue;
          std::uint8_t v = g.bits[std::size_t(row) * g.width + col];
          std::uint8_t& dst = alpha[static_cast<std::size_t>(y) * width + x];
          // Where neighbouring glyphs overlap, the stronger coverage stays, so the blank edge of
          // one does not erase the other.
          dst = std::max(dst, v);
        }
      }
      pen_x += g.advance;
    }
  }
  out->width = width;
  out->height = height;
  // Fills all four channels with 255, then replaces only alpha with the coverage; the colour is
  // not premultiplied.
  out->rgba.assign(alpha.size() * 4, 255);
  for (std::size_t i = 0; i < alpha.size(); ++i) out->rgba[i * 4 + 3] = alpha[i];
  return true;
}

}  // namespace engine
