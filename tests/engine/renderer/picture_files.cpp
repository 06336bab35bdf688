/*
 * Builds small image files in memory from RGBA rows so that decoders can be tested on known
 * pixels. PNG, JPEG and WebP go through their libraries, which are handed just the channels they
 * encode; TGA, BMP and PKM are assembled byte by byte with the put helpers, header first and pixel
 * data after it. PKM wraps the output of the ETC1 encoder, which searches for the best fit in each
 * 4x4 block. The functions share no mutable state and hand back their bytes by value.
 */
#include "tests/engine/renderer/picture_files.h"

#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

extern "C" {
#include <jpeglib.h>
}

namespace picturefiles {
namespace {

// Low byte first, as TGA and BMP store numbers: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void put16(Bytes& b, unsigned v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void putBe16(Bytes& b, unsigned v) {
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}

}  // namespace

Bytes quadrants(int w, int h, Rgba tl, Rgba tr, Rgba bl, Rgba br) {
  Bytes px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The halves are integer divisions, so an odd size gives the extra column or row to the
      // right or bottom: width 5 splits into 2 and 3.
      const Rgba c = y < h / 2 ? (x < w / 2 ? tl : tr) : (x < w / 2 ? bl : br);
      std::memcpy(&px[(std::size_t(y) * w + x) * 4], &c, 4);
    }
  return px;
}

Rgba at(const Bytes& rgba, int w, int x, int y) {
  const std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
  return Rgba{p[0], p[1], p[2], p[3]};
}

Bytes png(const Bytes& rgba, int w, int h, int channels) {
  Bytes src;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    if (channels == 1 || channels == 2) src.push_back(rgba[i]);
    if (channels >= 3) src.insert(src.end(), &rgba[i], &rgba[i] + 3);
    if (channels == 2 || channels == 4) src.push_back(rgba[i + 3]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = unsigned(w);
  image.height = unsigned(h);
  image.format = channels == 1   ? PNG_FORMAT_GRAY
                 : channels == 2 ? PNG_FORMAT_GA
                 : channels == 3 ? PNG_FORMAT_RGB
                                 : PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call writes the file. A
  // failure there yields an empty result.
  png_image_write_to_memory(&image, nullptr, &size, 0, src.data(), 0, nullptr);
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, src.data(), 0, nullptr))
    return {};
  out.resize(size);
  return out;
}

Bytes jpeg(const Bytes& rgba, int w, int h, int channels) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* mem = nullptr;
  unsigned long mem_size = 0;
  jpeg_mem_dest(&info, &mem, &mem_size);
  info.image_width = JDIMENSION(w);
  info.image_height = JDIMENSION(h);
  info.input_components = channels;
  info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; they also overwrite
  // quality and sampling, which therefore come after, yet before compression starts.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  // No chroma subsampling, so small colour blocks keep their colour.
  for (int i = 0; i < info.num_components; ++i)
    info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  Bytes row(std::size_t(w) * channels);
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        row[std::size_t(x) * channels + c] = rgba[(std::size_t(info.next_scanline) * w + x) * 4 + c];
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  // The memory destination sets the final pointer and size when compression finishes, so the copy
  // waits for that. The library leaves the buffer to the caller, hence the free below.
  Bytes out(mem, mem + mem_size);
  jpeg_destroy_compress(&info);
  std::free(mem);
  return out;
}

Bytes webp(const Bytes& rgba, int w, int h, bool alpha) {
  std::uint8_t* out = nullptr;
  std::size_t size;
  if (alpha) {
    size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
  } else {
    Bytes rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
    size = WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out);
  }
  Bytes result(out, out + size);
  WebPFree(out);
  return result;
}

Bytes tga(const Bytes& rgba, int w, int h, int bits, bool rle, bool top_down) {
  // Type 2 is true colour and 3 is grey; run-length coding adds 8 to either.
  Bytes b = {0, 0, std::uint8_t(bits == 8 ? (rle ? 11 : 3) : (rle ? 10 : 2)), 0, 0, 0, 0, 0};
  put16(b, 0);
  put16(b, 0);
  put16(b, unsigned(w));
  put16(b, unsigned(h));
  b.push_back(std::uint8_t(bits));
  b.push_back(std::uint8_t((top_down ? 0x20 : 0) | (bits == 32 ? 8 : bits == 16 ? 1 : 0)));
  auto pixel = [&](int x, int y) {
    Bytes p;
    const Rgba c = at(rgba, w, x, y);
    if (bits == 8) p = {c.r};
    if (bits == 16) {
      // Five bits a channel with alpha as the top bit, set from 128 up: opaque red is 0x7C00 |
      // 0x8000 = 0xFC00, stored as 00 FC.
      unsigned v = ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3) | (c.a >= 128 ? 0x8000 : 0);
      put16(p, v);
    }
    if (bits >= 24) p = {c.b, c.g, c.r};
    if (bits == 32) p.push_back(c.a);
    return p;
  };
  for (int row = 0; row < h; ++row) {
    const int y = top_down ? row : h - 1 - row;
    // Each row as runs of equal pixels; rows never share a packet here.
    int x = 0;
    while (x < w) {
      Bytes p = pixel(x, y);
      if (!rle) {
        b.insert(b.end(), p.begin(), p.end());
        ++x;
        continue;
      }
      // A packet's count has seven bits holding n - 1, so a run stops at 128 pixels: five equal
      // pixels give header 0x84 and one pixel value. A pixel that differs from its right neighbour
      // gets a raw packet of one, header 0.
      int n = 1;
      while (x + n < w && n < 128 && pixel(x + n, y) == p) ++n;
      if (n > 1) {
        b.push_back(std::uint8_t(0x80 | (n - 1)));
        b.insert(b.end(), p.begin(), p.end());
      } else {
        b.push_back(0);
        b.insert(b.end(), p.begin(), p.end());
      }
      x += n;
    }
  }
  return b;
}

Bytes bmp(const Bytes& rgba, int w, int h, int bits, bool top_down) {
  std::map<std::uint32_t, int> palette;
  if (bits == 8) {
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      std::uint32_t key = rgba[i] | (rgba[i + 1] << 8) | (rgba[i + 2] << 16);
      if (!palette.count(key)) {
        // The size is read before palette[key] inserts the entry, so indices count from 0 in order
        // of first appearance.
        const int next = int(palette.size());
        palette[key] = next;
      }
    }
  }
  const std::uint32_t header = bits == 32 ? 108 : 40;
  const std::uint32_t palette_bytes = std::uint32_t(palette.size()) * 4;
  // Rows are padded to four bytes: width 5 at 24 bits is 120 bits, (120 + 31) / 32 = 4 words, so
  // 16 bytes with one of padding.
  const std::uint32_t stride = ((std::uint32_t(w) * bits + 31) / 32) * 4;
  const std::uint32_t offset = 14 + header + palette_bytes;
  Bytes b = {'B', 'M'};
  put32(b, offset + stride * h);
  put32(b, 0);
  put32(b, offset);
  put32(b, header);
  put32(b, std::uint32_t(w));
  put32(b, std::uint32_t(top_down ? -h : h));
  put16(b, 1);
  put16(b, unsigned(bits));
  put32(b, bits == 32 ? 3 : 0);
  put32(b, stride * h);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, std::uint32_t(palette.size()));
  put32(b, 0);
  if (bits == 32) {
    put32(b, 0x00FF0000);
    put32(b, 0x0000FF00);
    put32(b, 0x000000FF);
    put32(b, 0xFF000000);
    b.resize(14 + header, 0);
  }
  std::vector<std::uint32_t> by_index(palette.size());
  // The map iterates by colour value, so the entries are put back into index order before they are
  // written.
  for (auto& kv : palette) by_index[std::size_t(kv.second)] = kv.first;
  for (std::uint32_t c : by_index) {
    b.push_back(std::uint8_t(c >> 16));
    b.push_back(std::uint8_t(c >> 8));
    b.push_back(std::uint8_t(c));
    b.push_back(0);
  }
  for (int row = 0; row < h; ++row) {
    const int y = top_down ? row : h - 1 - row;
    const std::size_t start = b.size();
    for (int x = 0; x < w; ++x) {
      const Rgba c = at(rgba, w, x, y);
      if (bits == 8) b.push_back(std::uint8_t(palette[c.r | (c.g << 8) | (c.b << 16)]));
      if (bits >= 24) b.insert(b.end(), {c.b, c.g, c.r});
      if (bits == 32) b.push_back(c.a);
    }
    b.resize(start + stride, 0);
  }
  return b;
}

namespace {

// Columns follow the two-bit ETC1 index: the low bit picks the larger step, the high bit makes it
// negative. In table 0, index 3 is -8.
const int kModifiers[8][4] = {
    {2, 8, -2, -8},     {5, 17, -5, -17},   {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60}, {24, 80, -24, -80}, {33, 106, -33, -106}, {47, 183, -47, -183},
};

// One block in individual mode, sub-blocks side by side (2x4 each): each sub-block's base
// colour is its mean in 4 bits, the table and per-texel modifiers are the best fit.
void encodeBlock(const Bytes& rgba, int w, int bx, int by, std::uint8_t out[8]) {
  std::uint32_t hi = 0, lo = 0;
  for (int sub = 0; sub < 2; ++sub) {
    int sum[3] = {0, 0, 0};
    for (int x = sub * 2; x < sub * 2 + 2; ++x)
      for (int y = 0; y < 4; ++y)
        for (int c = 0; c < 3; ++c) sum[c] += rgba[(std::size_t(by + y) * w + bx + x) * 4 + c];
    int base[3];
    for (int c = 0; c < 3; ++c) {
      // The mean of the eight texels is scaled to 0..15 and rounded, then widened by repeating the
      // digit: a mean of 100 gives (1500 + 127) / 255 = 6, so the base is 0x66 = 102.
      const int q = (sum[c] / 8 * 15 + 127) / 255;
      base[c] = (q << 4) | q;
      hi |= std::uint32_t(q) << (28 - 8 * c - 4 * sub);
    }
    // The modifier of table t that fits texel (x, y) best. OUT: error (squared distance)
    auto best_modifier = [&](int t, int x, int y, int* error) {
      int best = INT_MAX, index = 0;
      for (int m = 0; m < 4; ++m) {
        int e = 0;
        for (int c = 0; c < 3; ++c) {
          const int v = std::min(255, std::max(0, base[c] + kModifiers[t][m]));
          const int d = v - rgba[(std::size_t(by + y) * w + bx + x) * 4 + c];
          e += d * d;
        }
        if (e < best) best = e, index = m;
      }
      *error = best;
      return index;
    };
    int best_table = 0, best_error = INT_MAX;
    for (int t = 0; t < 8; ++t) {
      int error = 0, e = 0;
      for (int x = sub * 2; x < sub * 2 + 2; ++x)
        for (int y = 0; y < 4; ++y) {
          best_modifier(t, x, y, &e);
          error += e;
        }
      if (error < best_error) best_error = error, best_table = t;
    }
    // Bits 1 and 0 of this word stay zero, which selects individual colours and side-by-side
    // sub-blocks.
    hi |= std::uint32_t(best_table) << (sub == 0 ? 5 : 2);
    for (int x = sub * 2; x < sub * 2 + 2; ++x)
      for (int y = 0; y < 4; ++y) {
        int e = 0;
        const int index = best_modifier(best_table, x, y, &e);
        // Texels are numbered down the columns, with the high index bits in the upper half of the
        // word: texel (1, 2) uses bits 6 and 22.
        const int bit = x * 4 + y;
        lo |= std::uint32_t(index >> 1) << (bit + 16);
        lo |= std::uint32_t(index & 1) << bit;
      }
  }
  for (int i = 0; i < 4; ++i) {
    out[i] = std::uint8_t(hi >> (24 - 8 * i));
    out[4 + i] = std::uint8_t(lo >> (24 - 8 * i));
  }
}

}  // namespace

// Blocks go left to right, then row by row. Each reads a full 4x4 area, which is why sizes must be
// multiples of 4.
Bytes etc1Blocks(const Bytes& rgba, int w, int h) {
  Bytes b;
  for (int by = 0; by < h; by += 4)
    for (int bx = 0; bx < w; bx += 4) {
      std::uint8_t block[8];
      encodeBlock(rgba, w, bx, by, block);
      b.insert(b.end(), block, block + 8);
    }
  return b;
}

Bytes pkm(const Bytes& rgba, int w, int h) {
  Bytes b = {'P', 'K', 'M', ' ', '1', '0', 0, 0};
  // Padded size and real size are both stored; they are equal for multiples of 4.
  putBe16(b, unsigned(w));
  putBe16(b, unsigned(h));
  putBe16(b, unsigned(w));
  putBe16(b, unsigned(h));
  Bytes blocks = etc1Blocks(rgba, w, h);
  b.insert(b.end(), blocks.begin(), blocks.end());
  return b;
}

}  // namespace picturefiles
