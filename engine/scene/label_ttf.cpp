/*
 * Draws a text with wrapping, alignment, underline, outline and shadow into one RGBA picture and
 * puts it on the sprite. Setters store their value and then call render, which starts from the
 * text again: it splits it into lines, rasterizes them, gathers their alpha in a one-byte coverage
 * map and paints shadow, outline and fill from that map. getFitText stands apart: it changes no
 * label and only measures how many bytes of a text fit a width.
 */
#include "engine/scene/label_ttf.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/base/director.h"
#include "engine/renderer/texture2d.h"

namespace engine {

const char* const LabelTTF::kDefaultFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

namespace {

// Only s is lowered, so the suffix must be given in lower case.
bool endsWith(const std::string& s, const char* suffix) {
  std::size_t n = std::char_traits<char>::length(suffix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  }
  return true;
}

float clampSize(float size) {
  if (!(size >= 1.0f)) return 1.0f;  // NaN too
  return std::min(size, LabelTTF::kMaxFontSize);
}

// Straight-alpha "over" of a coloured coverage onto the canvas.
void blendOver(std::vector<std::uint8_t>& canvas, std::size_t pixel, const Color4B& c,
               std::uint8_t coverage) {
  const float sa = c.a / 255.0f * coverage / 255.0f;
  // Leaving here also keeps oa above zero for the division in mix.
  if (sa <= 0.0f) return;
  std::uint8_t* d = &canvas[pixel * 4];
  const float da = d[3] / 255.0f;
  const float oa = sa + da * (1.0f - sa);
  // Weighs both colours by their alpha and divides by the resulting alpha. White at coverage 128
  // over opaque black: sa is about 0.502, oa is 1, and each channel becomes 128.
  auto mix = [&](std::uint8_t s, std::uint8_t dc) {
    return static_cast<std::uint8_t>(std::lround((s * sa + dc * da * (1.0f - sa)) / oa));
  };
  d[0] = mix(c.r, d[0]);
  d[1] = mix(c.g, d[1]);
  d[2] = mix(c.b, d[2]);
  d[3] = static_cast<std::uint8_t>(std::lround(oa * 255.0f));
}

}  // namespace

std::string LabelTTF::resolveFontFile(const std::string& font_name) {
  // A name without a font file ending falls back to the default file; the label keeps the given
  // name and the resolved file side by side.
  if (endsWith(font_name, ".ttf") || endsWith(font_name, ".otf")) return font_name;
  return kDefaultFontFile;
}

LabelTTF* LabelTTF::create(const std::string& text, const std::string& font_name, float font_size,
                           const Size& dimensions, TextAlignment h_alignment,
                           VerticalTextAlignment v_alignment) {
  auto* l = new LabelTTF;
  l->text_ = text;
  l->font_name_ = font_name;
  l->font_file_ = resolveFontFile(font_name);
  l->font_size_ = clampSize(font_size);
  l->dimensions_ = dimensions;
  l->h_alignment_ = h_alignment;
  l->v_alignment_ = v_alignment;
  if (!l->init() || FontRasterizer::getInstance()->lineHeight(l->font_file_, l->font_size_) <= 0) {
    delete l;
    return nullptr;
  }
  l->render();
  l->autorelease();
  return l;
}

void LabelTTF::setString(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  render();
}

void LabelTTF::setFontName(const std::string& font_name) {
  std::string file = resolveFontFile(font_name);
  // The font is tried before any field changes, so an unreadable one leaves the label as it was.
  if (FontRasterizer::getInstance()->lineHeight(file, font_size_) <= 0) return;  // logged
  font_name_ = font_name;
  font_file_ = file;
  render();
}

void LabelTTF::setFontSize(float size) {
  font_size_ = clampSize(size);
  render();
}

void LabelTTF::setDimensions(const Size& dimensions) {
  // A side of 0 lets the text decide that side of the box; negative values are brought to 0.
  dimensions_ = Size(std::max(0.0f, dimensions.width), std::max(0.0f, dimensions.height));
  render();
}

void LabelTTF::setHorizontalAlignment(TextAlignment alignment) {
  h_alignment_ = alignment;
  render();
}

void LabelTTF::setVerticalAlignment(VerticalTextAlignment alignment) {
  v_alignment_ = alignment;
  render();
}

void LabelTTF::setColor(const Color3B& color) {
  Sprite::setColor(color);
  fill_ = color;
  render();
}

void LabelTTF::enableOutline(const Color4B& color, int size) {
  outline_color_ = color;
  // layer looks at up to (2n + 1) squared neighbours for each canvas pixel, which is 33 x 33 at
  // the cap of 16.
  outline_size_ = std::max(0, std::min(size, 16));
  render();
}

void LabelTTF::enableShadow(const Color4B& color, const Vec2& offset, int) {
  shadow_enabled_ = true;
  shadow_color_ = color;
  // The clamp also bounds how far render widens the canvas for the shadow.
  shadow_offset_ = Vec2(std::max(-16.0f, std::min(offset.x, 16.0f)),
                        std::max(-16.0f, std::min(offset.y, 16.0f)));
  render();
}

void LabelTTF::disableEffect() {
  outline_size_ = 0;
  shadow_enabled_ = false;
  render();
}

void LabelTTF::setUnderline(bool underline) {
  if (underline == underline_) return;
  underline_ = underline;
  render();
}

bool LabelTTF::render() {
  markQuadDirty();
  FontRasterizer* fr = FontRasterizer::getInstance();
  // Lines: the text's own breaks, then wrapping at the box width (at the last space of the
  // line when there is one, else before the character that does not fit).
  std::vector<std::string> lines;
  {
    std::string current;
    int width = 0;
    std::size_t last_space = std::string::npos;
    const int limit = static_cast<int>(dimensions_.width);
    std::size_t i = 0;
    while (i <= text_.size()) {
      // The loop runs one step past the last byte so that the final line is pushed like one ended
      // by a break; an empty text gives one empty line.
      if (i == text_.size() || text_[i] == '\n') {
        lines.push_back(current);
        current.clear();
        width = 0;
        last_space = std::string::npos;
        ++i;
        continue;
      }
      // The UTF-8 lead byte gives the character's length, so a wrap does not split a character;
      // the min below keeps a sequence cut off at the end inside the text.
      std::size_t len = 1;
      unsigned char c = static_cast<unsigned char>(text_[i]);
      if (c >= 0xF0)
        len = 4;
      else if (c >= 0xE0)
        len = 3;
      else if (c >= 0xC0)
        len = 2;
      len = std::min(len, text_.size() - i);
      std::string ch = text_.substr(i, len);
      std::vector<std::uint32_t> cps = FontRasterizer::decode(ch);
      int adv = cps.empty() ? 0 : fr->advance(font_file_, font_size_, cps[0]);
      // The check on current keeps a character wider than the box from pushing an empty line
      // first; it gets a line of its own.
      if (limit > 0 && width + adv > limit && !current.empty()) {
        if (last_space != std::string::npos && last_space > 0) {
          // The space is dropped and what follows it starts the next line, measured anew. With 10
          // pixels per character and a limit of 50, "one two" overflows at 'w': "one" is pushed
          // and "t" carried over.
          std::string rest = current.substr(last_space + 1);
          lines.push_back(current.substr(0, last_space));
          current = rest;
          width = 0;
          for (std::uint32_t cp : FontRasterizer::decode(current))
            width += fr->advance(font_file_, font_size_, cp);
        } else {
          lines.push_back(current);
          current.clear();
          width = 0;
        }
        // The offset belonged to the line just pushed, and the carried rest holds no space.
        last_space = std::string::npos;
      }
      // Taken before the append, so it is the index of the space itself.
      if (ch == " ") last_space = current.size();
      current += ch;
      width += adv;
      i += len;
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];

  TextPicture pic;
  bool have_text = joined.find_first_not_of('\n') != std::string::npos &&
                   fr->render(joined, font_file_, font_size_, h_alignment_, &pic);
  // Without a box width there is nothing to give the sprite a size. Only an empty text counts as
  // success here; bare line breaks or a failed rasterizing return false. With a width set, the
  // code goes on and shows a canvas without coverage.
  if (!have_text && dimensions_.width <= 0.0f) {
    picture_.clear(this);
    setContentSize(Size());
    return !text_.empty() ? false : true;
  }
  const int box_w = dimensions_.width > 0.0f ? static_cast<int>(dimensions_.width) : pic.width;
  const int box_h = dimensions_.height > 0.0f ? static_cast<int>(dimensions_.height) : pic.height;
  const int pad = outline_size_;
  const int sx = shadow_enabled_ ? static_cast<int>(shadow_offset_.x) : 0;
  const int sy = shadow_enabled_ ? -static_cast<int>(shadow_offset_.y) : 0;  // rows go down
  // The canvas adds the outline on both sides and the shadow's shift on one. A 100 x 20 box with
  // outline 2 and shadow offset (3, -3) gives 107 x 27 with the box at (2, 2); an x offset of -3
  // would move the box to x = 5 to make room on the left.
  const int canvas_w = std::max(1, box_w + 2 * pad + std::abs(sx));
  const int canvas_h = std::max(1, box_h + 2 * pad + std::abs(sy));
  const int origin_x = pad + std::max(0, -sx);
  const int origin_y = pad + std::max(0, -sy);
  // A text larger than the box gets a negative start when centred or right aligned: 120 in 100,
  // centred, starts at -10. put cuts off the overhang.
  int text_x = h_alignment_ == TextAlignment::kLeft     ? 0
               : h_alignment_ == TextAlignment::kCenter ? (box_w - pic.width) / 2
                                                        : box_w - pic.width;
  int text_y = v_alignment_ == VerticalTextAlignment::kTop      ? 0
               : v_alignment_ == VerticalTextAlignment::kCenter ? (box_h - pic.height) / 2
                                                                : box_h - pic.height;

  // Coverage of the text at its place on the canvas, clipped to the box.
  std::vector<std::uint8_t> cover(static_cast<std::size_t>(canvas_w) * canvas_h, 0);
  auto put = [&](int x, int y, std::uint8_t v) {
    // Testing against the box also keeps the index inside the canvas and leaves the margins free
    // for outline and shadow.
    if (x < origin_x || y < origin_y || x >= origin_x + box_w || y >= origin_y + box_h) return;
    std::uint8_t& d = cover[static_cast<std::size_t>(y) * canvas_w + x];
    // The larger value wins, so an underline crossing a glyph does not add up past 255.
    d = std::max(d, v);
  };
  if (have_text) {
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x)
        put(origin_x + text_x + x, origin_y + text_y + y,
            pic.rgba[(static_cast<std::size_t>(y) * pic.width + x) * 4 + 3]);
    if (underline_) {
      const int line_h = fr->lineHeight(font_file_, font_size_);
      const int asc = fr->ascender(font_file_, font_size_);
      const int thick = std::max(1, static_cast<int>(font_size_ / 14.0f));
      for (std::size_t li = 0; li < lines.size(); ++li) {
        int w = 0;
        for (std::uint32_t cp : FontRasterizer::decode(lines[li]))
          w += fr->advance(font_file_, font_size_, cp);
        int lx = h_alignment_ == TextAlignment::kLeft     ? 0
                 : h_alignment_ == TextAlignment::kCenter ? (pic.width - w) / 2
                                                          : pic.width - w;
        // Just below the baseline: with line height 20 and ascender 16, the second line's
        // underline starts at row 20 + 16 + 2 = 38.
        int row = static_cast<int>(li) * line_h + asc + std::max(1, asc / 8);
        for (int t = 0; t < thick; ++t)
          for (int x = 0; x < w; ++x)
            put(origin_x + text_x + lx + x, origin_y + text_y + row + t, 255);
      }
    }
  }

  std::vector<std::uint8_t> rgba(cover.size() * 4, 0);
  // Paints the coverage in one colour, shifted by (dx, dy) and grown by `grow` pixels: each pixel
  // takes the strongest coverage among its neighbours, and the row loop stops once that reaches
  // 255.
  auto layer = [&](const Color4B& color, int dx, int dy, int grow) {
    for (int y = 0; y < canvas_h; ++y) {
      for (int x = 0; x < canvas_w; ++x) {
        std::uint8_t v = 0;
        for (int gy = -grow; gy <= grow && v < 255; ++gy) {
          for (int gx = -grow; gx <= grow; ++gx) {
            // Keeps the neighbours to a rough disc. For grow 2 the limit is 6, so (1, 2) with 5
            // counts and (2, 2) with 8 does not.
            if (gx * gx + gy * gy > grow * grow + grow) continue;
            int px = x - dx + gx, py = y - dy + gy;
            if (px < 0 || py < 0 || px >= canvas_w || py >= canvas_h) continue;
            v = std::max(v, cover[static_cast<std::size_t>(py) * canvas_w + px]);
          }
        }
        if (v) blendOver(rgba, static_cast<std::size_t>(y) * canvas_w + x, color, v);
      }
    }
  };
  // Each layer is blended over the ones before, so the order puts the fill on top. The shadow
  // grows by the outline size to match the outlined shape.
  if (shadow_enabled_) layer(shadow_color_, sx, sy, outline_size_);
  if (outline_size_ > 0) layer(outline_color_, 0, 0, outline_size_);
  layer(Color4B(fill_.r, fill_.g, fill_.b, 255), 0, 0, 0);

  return picture_.show(this, rgba.data(), canvas_w, canvas_h);
}

std::size_t LabelTTF::getFitText(const std::string& text, int width, const std::string& font_name,
                                 int size) {
  if (width < 2 || size < 1) return 0;
  // Sizes up to 24 are measured at 24 and the limit grows by the same factor. Size 12 and width
  // 100 at content scale 1 give k = 2, a limit of 200 and a measuring size of 24.
  const float k = size <= 24 ? 24.0f / float(size) : 1.0f;
  const float scale = Director::getInstance()->getContentScaleFactor();
  const long limit = static_cast<long>(float(width) * scale * k);
  const std::string file = resolveFontFile(font_name);
  FontRasterizer* fr = FontRasterizer::getInstance();
  long sum = 0;
  std::size_t i = 0;
  std::size_t space = std::string::npos;               // offset of the last space taken
  const float measure_size = float(size) * k * scale;  // the size the limit was scaled for
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    len = std::min(len, text.size() - i);
    // The mask keeps the lead byte's payload bits, and each following byte adds six. 0xC3 0xA9
    // gives 3, then (3 << 6) | 0x29 = 233.
    std::uint32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
    bool valid = len == 1 ? c < 0x80 : true;
    for (std::size_t b = 1; b < len && valid; ++b) {
      const unsigned char cc = static_cast<unsigned char>(text[i + b]);
      valid = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // A malformed sequence counts as zero width but still moves i on.
    const long adv = valid ? fr->advance(file, measure_size, cp) : 0;
    if (sum + adv > limit) break;
    sum += adv;
    if (c == 0x20) space = i;
    i += len;
  }
  // When the text was cut, back up to just after the last space, but only if less is given up than
  // kept. "hello world again" cut at 14 has its space at 11 and gives up 3, so 12 is returned;
  // "hello worldwide" cut at 12 would give up 7 against 5 and stays at 12.
  if (i < text.size() && space != std::string::npos) {
    const std::size_t before = space;
    const std::size_t after = i - space;
    if (before > 1 && after > 1 && after < before) return space + 1;
  }
  return i;
}

}  // namespace engine
