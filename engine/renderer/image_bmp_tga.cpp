// BMP and TGA decoding for Image. Both are read by hand: every offset, count and size in the
// header is checked against the file before anything is allocated or read.
#include <vector>

#include "engine/base/log.h"
#include "engine/renderer/image.h"
#include "engine/renderer/image_internal.h"

namespace engine {
namespace {

// A channel described by a bit mask, scaled to 8 bits. A zero mask reads as `missing`.
struct MaskChannel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  explicit MaskChannel(std::uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
  }
  std::uint8_t read(std::uint32_t px, std::uint8_t missing) const {
    if (!mask) return missing;
    return std::uint8_t(std::uint64_t((px & mask) >> shift) * 255u / max);
  }
};

}  // namespace

// File header (14 bytes: "BM", size, reserved, pixel offset) and an info header of 12
// (core), 40, 52, 56, 108 or 124 bytes. Uncompressed rows are padded to 4 bytes and stored
// bottom row first unless the height is negative. Palettes (1, 4, 8 bits) and 16/24/32-bit
// pixels with or without bit masks; RLE compression is refused.
bool Image::decodeBmp(const std::uint8_t* bytes, std::size_t size) {
  if (size < 26) {
    log("Image: BMP header cut short");
    return false;
  }
  const std::uint32_t pixel_offset = readLe32(bytes + 10);
  const std::uint32_t header = readLe32(bytes + 14);
  long long width, height;
  int bits;
  std::uint32_t compression = 0, colors_used = 0;
  std::size_t palette_entry = 4;
  if (header == 12) {
    width = readLe16(bytes + 18);
    height = readLe16(bytes + 20);
    bits = readLe16(bytes + 24);
    palette_entry = 3;
  } else if (header == 40 || header == 52 || header == 56 || header == 108 || header == 124) {
    if (size < 14 + std::size_t(header)) {
      log("Image: BMP header cut short");
      return false;
    }
    width = std::int32_t(readLe32(bytes + 18));
    height = std::int32_t(readLe32(bytes + 22));
    bits = readLe16(bytes + 28);
    compression = readLe32(bytes + 30);
    colors_used = readLe32(bytes + 46);
  } else {
    log("Image: BMP info header of %u bytes not supported", header);
    return false;
  }
  const bool top_down = height < 0;
  if (top_down) height = -height;
  // 0: plain pixels; 3: bit fields; 6: bit fields with alpha.
  if (compression != 0 && compression != 3 && compression != 6) {
    log("Image: BMP compression %u not supported", compression);
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    log("Image: BMP of %d bits per pixel not supported", bits);
    return false;
  }
  if ((compression == 3 || compression == 6) && bits != 16 && bits != 32) {
    log("Image: BMP bit fields need 16 or 32 bits per pixel");
    return false;
  }
  if (!imageSizeAcceptable("BMP", width, height, 4)) return false;

  // Masks: after a 40-byte header they follow it; larger headers hold them inside.
  std::uint32_t masks[4] = {0, 0, 0, 0};
  std::size_t after_header = 14 + std::size_t(header);
  if (compression == 3 || compression == 6) {
    const std::size_t n = compression == 6 ? 4 : 3;
    if (header == 40) {
      if (size < after_header + 4 * n) {
        log("Image: BMP bit fields cut short");
        return false;
      }
      for (std::size_t i = 0; i < n; ++i) masks[i] = readLe32(bytes + after_header + 4 * i);
      after_header += 4 * n;
    } else {
      for (std::size_t i = 0; i < 4 && 40 + 4 * i < header; ++i)
        masks[i] = readLe32(bytes + 54 + 4 * i);
    }
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bits == 32) {
    // Plain 32-bit pixels are BGRX: the fourth byte is not alpha.
    masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
  }

  std::vector<std::uint8_t> palette;  // RGB triples
  if (bits <= 8) {
    std::size_t count = colors_used ? colors_used : (std::size_t(1) << bits);
    if (count > 256) {
      log("Image: BMP palette of %zu colours refused", count);
      return false;
    }
    if (size < after_header + count * palette_entry) {
      log("Image: BMP palette cut short");
      return false;
    }
    palette.resize(256 * 3, 0);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* e = bytes + after_header + i * palette_entry;
      palette[i * 3 + 0] = e[2];
      palette[i * 3 + 1] = e[1];
      palette[i * 3 + 2] = e[0];
    }
  }

  const std::size_t w = std::size_t(width), h = std::size_t(height);
  const std::size_t stride = ((w * std::size_t(bits) + 31) / 32) * 4;
  if (pixel_offset > size || size - pixel_offset < stride * h) {
    log("Image: BMP pixels cut short (%zu of %zu bytes)",
        pixel_offset > size ? std::size_t(0) : size - pixel_offset, stride * h);
    return false;
  }
  const MaskChannel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
  const bool alpha = masks[3] != 0;
  const std::size_t channels = alpha ? 4 : 3;
  std::vector<std::uint8_t> pixels(w * h * channels);
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* src = bytes + pixel_offset + (top_down ? y : h - 1 - y) * stride;
    std::uint8_t* dst = &pixels[y * w * channels];
    for (std::size_t x = 0; x < w; ++x, dst += channels) {
      if (bits <= 8) {
        const std::size_t bit = x * std::size_t(bits);
        const unsigned index =
            (src[bit / 8] >> (8 - bits - int(bit % 8))) & ((1u << bits) - 1u);
        dst[0] = palette[index * 3], dst[1] = palette[index * 3 + 1];
        dst[2] = palette[index * 3 + 2];
      } else if (bits == 24) {
        dst[0] = src[x * 3 + 2], dst[1] = src[x * 3 + 1], dst[2] = src[x * 3];
      } else {
        const std::uint32_t px = bits == 16 ? readLe16(src + x * 2) : readLe32(src + x * 4);
        dst[0] = r.read(px, 0), dst[1] = g.read(px, 0), dst[2] = b.read(px, 0);
        if (alpha) dst[3] = a.read(px, 255);
      }
    }
  }
  return setPixels(int(w), int(h), alpha ? PixelFormat::kRGBA8888 : PixelFormat::kRGB888,
                   std::move(pixels));
}

// Header (18 bytes): id length, colour-map type, image type (1 mapped, 2 true colour, 3 grey;
// +8 for run-length packets), map start, map length, map entry bits, origin, width, height,
// pixel bits, descriptor (bits 0-3 alpha bits, bit 4 right-to-left, bit 5 top-to-bottom).
// Then the id, the colour map and the pixels.
bool Image::decodeTga(const std::uint8_t* bytes, std::size_t size) {
  if (size < 18) {
    log("Image: TGA header cut short");
    return false;
  }
  const int type = bytes[2];
  const bool rle = type >= 9;
  const int kind = rle ? type - 8 : type;
  const std::size_t map_first = readLe16(bytes + 3), map_length = readLe16(bytes + 5);
  const int map_bits = bytes[7];
  const long long width = readLe16(bytes + 12), height = readLe16(bytes + 14);
  const int bits = bytes[16], descriptor = bytes[17];
  const int alpha_bits = descriptor & 0x0F;
  if (!imageSizeAcceptable("TGA", width, height, 4)) return false;

  std::size_t pos = 18 + std::size_t(bytes[0]);
  // What one stored colour value turns into; for colour-mapped pictures that is the map entry.
  const int value_bits = kind == 1 ? map_bits : bits;
  if (kind == 1 && map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) {
    log("Image: TGA colour map of %d bits not supported", map_bits);
    return false;
  }
  const std::size_t map_bytes = bytes[1] == 1 ? map_length * std::size_t((map_bits + 7) / 8) : 0;
  if (pos > size || size - pos < map_bytes) {
    log("Image: TGA colour map cut short");
    return false;
  }
  const std::uint8_t* map = bytes + pos;
  pos += map_bytes;

  PixelFormat format;
  std::size_t channels;
  if (kind == 3) {
    format = bits == 16 ? PixelFormat::kAI88 : PixelFormat::kI8;
    channels = bits == 16 ? 2 : 1;
  } else if (value_bits == 32 || ((value_bits == 15 || value_bits == 16) && alpha_bits > 0)) {
    format = PixelFormat::kRGBA8888;
    channels = 4;
  } else {
    format = PixelFormat::kRGB888;
    channels = 3;
  }
  const std::size_t w = std::size_t(width), h = std::size_t(height);
  const std::size_t px_bytes = std::size_t((bits + 7) / 8);
  // The least the pixel data can take (a run-length packet covers at most 128 pixels), checked
  // before the picture is allocated.
  const std::size_t least = rle ? (w * h + 127) / 128 * (1 + px_bytes) : w * h * px_bytes;
  if (pos > size || size - pos < least) {
    log("Image: TGA pixels cut short (%zu bytes for %zux%zu)", pos > size ? 0 : size - pos, w, h);
    return false;
  }
  std::vector<std::uint8_t> pixels(w * h * channels);

  // Turns one stored pixel into output channels; false for a colour index past the map.
  auto convert = [&](const std::uint8_t* src, std::uint8_t* dst) {
    if (kind == 3) {
      dst[0] = src[0];
      if (channels == 2) dst[1] = src[1];
      return true;
    }
    if (kind == 1) {
      const std::size_t index = bits == 8 ? src[0] : readLe16(src);
      if (index < map_first || index - map_first >= map_length) return false;
      src = map + (index - map_first) * std::size_t((map_bits + 7) / 8);
    }
    if (value_bits == 15 || value_bits == 16) {
      const unsigned v = readLe16(src);
      dst[0] = std::uint8_t(((v >> 10) & 31) * 255 / 31);
      dst[1] = std::uint8_t(((v >> 5) & 31) * 255 / 31);
      dst[2] = std::uint8_t((v & 31) * 255 / 31);
      if (channels == 4) dst[3] = (v & 0x8000) ? 255 : 0;
    } else {
      dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
      if (channels == 4) dst[3] = src[3];
    }
    return true;
  };

  // Pixels in file order; the orientation is applied when each is placed.
  const bool top_down = (descriptor & 0x20) != 0, right_to_left = (descriptor & 0x10) != 0;
  auto place = [&](std::size_t n) -> std::uint8_t* {
    std::size_t y = n / w, x = n % w;
    if (!top_down) y = h - 1 - y;
    if (right_to_left) x = w - 1 - x;
    return &pixels[(y * w + x) * channels];
  };
  const std::size_t total = w * h;
  std::size_t n = 0;
  while (n < total) {
    std::size_t run = 1;
    bool repeat = false;
    if (rle) {
      if (pos >= size) break;
      const std::uint8_t head = bytes[pos++];
      run = std::size_t(head & 0x7F) + 1;
      repeat = (head & 0x80) != 0;
    } else {
      run = total;
    }
    if (run > total - n) run = total - n;
    const std::size_t need = repeat ? px_bytes : run * px_bytes;
    if (pos > size || size - pos < need) break;
    for (std::size_t i = 0; i < run; ++i, ++n) {
      if (!convert(bytes + pos + (repeat ? 0 : i * px_bytes), place(n))) {
        log("Image: TGA colour index outside its map");
        return false;
      }
    }
    pos += need;
  }
  if (n < total) {
    log("Image: TGA pixels cut short (%zu of %zu)", n, total);
    return false;
  }
  return setPixels(int(w), int(h), format, std::move(pixels));
}

}  // namespace engine
