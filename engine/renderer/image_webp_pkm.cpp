// WebP (libwebp) and ETC1-in-PKM decoding for Image, and the software ETC1 decoder that
// textures fall back to when the driver cannot take ETC1.
#include <webp/decode.h>

#include <algorithm>
#include <vector>

#include "engine/base/log.h"
#include "engine/renderer/image.h"
#include "engine/renderer/image_internal.h"

namespace engine {

// The header is parsed first, so animation and size are judged before memory is taken. libwebp
// then writes straight into the vector, which reaches setPixels only after a successful decode.
bool Image::decodeWebp(const std::uint8_t* bytes, std::size_t size) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK) {
    log("Image: bad WebP header");
    return false;
  }
  if (features.has_animation) {
    log("Image: animated WebP not supported");
    return false;
  }
  // Four bytes per pixel are assumed even without alpha, so the limit is slightly stricter than
  // needed for RGB pictures.
  if (!imageSizeAcceptable("WebP", features.width, features.height, 4)) return false;
  const int channels = features.has_alpha ? 4 : 3;
  // Rows are packed without padding: an opaque 10x2 picture has a stride of 30 and a buffer of 60
  // bytes.
  const std::size_t stride = std::size_t(features.width) * std::size_t(channels);
  std::vector<std::uint8_t> pixels(stride * std::size_t(features.height));
  const std::uint8_t* done =
      features.has_alpha
          ? WebPDecodeRGBAInto(bytes, size, pixels.data(), pixels.size(), int(stride))
          : WebPDecodeRGBInto(bytes, size, pixels.data(), pixels.size(), int(stride));
  if (!done) {
    log("Image: bad WebP data");
    return false;
  }
  return setPixels(features.width, features.height,
                   features.has_alpha ? PixelFormat::kRGBA8888 : PixelFormat::kRGB888,
                   std::move(pixels));
}

// PKM header (16 bytes, big-endian): "PKM " "10", data type (0: ETC1 RGB), padded width and
// height (multiples of 4), then the original width and height. The blocks follow.
bool Image::decodePkm(const std::uint8_t* bytes, std::size_t size) {
  if (!isEtc1Pkm(bytes, size)) {
    log("Image: PKM file is not ETC1");
    return false;
  }
  const int width = readBe16(bytes + 8), height = readBe16(bytes + 10);
  const int original_w = readBe16(bytes + 12), original_h = readBe16(bytes + 14);
  if (!imageSizeAcceptable("PKM", width, height, 1)) return false;
  // The original size is only checked; the image keeps the padded one, so a 10x6 picture is handed
  // on as 12x8.
  if (width % 4 != 0 || height % 4 != 0 || original_w > width || original_h > height) {
    log("Image: PKM sizes %dx%d (of %dx%d) do not fit ETC1 blocks", width, height, original_w,
        original_h);
    return false;
  }
  const std::size_t need = pixelFormatDataSize(PixelFormat::kETC1, width, height);
  // Bytes beyond the needed blocks are tolerated and not copied.
  if (size - 16 < need) {
    log("Image: PKM of %dx%d cut short (%zu of %zu bytes)", width, height, size - 16, need);
    return false;
  }
  return setPixels(width, height, PixelFormat::kETC1,
                   std::vector<std::uint8_t>(bytes + 16, bytes + 16 + need));
}

namespace {

// The row is a half-block's 3-bit code. The column is the texel's 2-bit index: its high bit picks
// the negative values, its low bit the larger step.
const int kEtc1Modifiers[8][4] = {
    {2, 8, -2, -8},     {5, 17, -5, -17},   {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60}, {24, 80, -24, -80}, {33, 106, -33, -106}, {47, 183, -47, -183},
};

// Base plus modifier can leave the byte range: 255 + 183 is stored as 255, and 10 - 47 as 0.
std::uint8_t clampByte(int v) { return std::uint8_t(std::min(255, std::max(0, v))); }

// One 64-bit block (big-endian) into 4x4 RGB texels at `out` (row stride in bytes), clipped
// to `w` x `h` texels.
void decodeEtc1Block(const std::uint8_t* b, std::uint8_t* out, std::size_t stride, int w, int h) {
  // Built byte by byte, so the host's byte order does not matter. hi carries colours, table codes
  // and mode bits; lo carries the texel indices.
  const std::uint32_t hi = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) |
                           (std::uint32_t(b[2]) << 8) | b[3];
  const std::uint32_t lo = (std::uint32_t(b[4]) << 24) | (std::uint32_t(b[5]) << 16) |
                           (std::uint32_t(b[6]) << 8) | b[7];
  const bool diff = (hi >> 1) & 1, flip = hi & 1;
  int base[2][3];
  for (int c = 0; c < 3; ++c) {
    const int shift = 24 - 8 * c;
    if (diff) {
      const int v = (hi >> (shift + 3)) & 31;
      int d = (hi >> shift) & 7;
      // Sign-extends the 3-bit delta: 6 becomes -2.
      if (d >= 4) d -= 8;
      // The mask keeps the sum within 5 bits by wrapping: v 1 with d -2 gives 31.
      const int v2 = (v + d) & 31;
      // Copying the top bits into the low ones spreads 0..31 over 0..255: 31 gives 248 | 7 = 255,
      // and 16 gives 132.
      base[0][c] = (v << 3) | (v >> 2);
      base[1][c] = (v2 << 3) | (v2 >> 2);
    } else {
      const int v = (hi >> (shift + 4)) & 15, v2 = (hi >> shift) & 15;
      base[0][c] = (v << 4) | v;
      base[1][c] = (v2 << 4) | v2;
    }
  }
  const int table[2] = {int((hi >> 5) & 7), int((hi >> 2) & 7)};
  for (int x = 0; x < 4 && x < w; ++x) {
    for (int y = 0; y < 4 && y < h; ++y) {
      // Texels are numbered down the columns: x 1, y 2 is bit 6, so its index comes from bits 22
      // (high) and 6 (low) of lo.
      const int bit = x * 4 + y;
      const int index = (((lo >> (bit + 16)) & 1) << 1) | ((lo >> bit) & 1);
      // With flip the halves lie one above the other, without it side by side.
      const int sub = flip ? (y >= 2) : (x >= 2);
      const int m = kEtc1Modifiers[table[sub]][index];
      std::uint8_t* px = out + std::size_t(y) * stride + std::size_t(x) * 3;
      for (int c = 0; c < 3; ++c) px[c] = clampByte(base[sub][c] + m);
    }
  }
}

}  // namespace

// Walks the 8-byte blocks row by row and unpacks them into one tightly packed RGB buffer. An image
// in another format gives an empty vector.
std::vector<std::uint8_t> Image::decodeEtc1ToRgb888() const {
  std::vector<std::uint8_t> rgb;
  if (format_ != PixelFormat::kETC1) return rgb;
  const std::size_t stride = std::size_t(width_) * 3;
  rgb.resize(stride * std::size_t(height_));
  // Rounded up: a width of 10 reads 3 block columns, and the last is clipped to 2 texels by the
  // width passed below.
  const int bw = (width_ + 3) / 4, bh = (height_ + 3) / 4;
  const std::uint8_t* block = data_.data();
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx, block += 8) {
      decodeEtc1Block(block, &rgb[std::size_t(by) * 4 * stride + std::size_t(bx) * 12], stride,
                      width_ - bx * 4, height_ - by * 4);
    }
  }
  return rgb;
}

}  // namespace engine
