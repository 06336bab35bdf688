// Small picture files for the picture and texture tests, written with the Debian libraries
// (libpng, libjpeg, libwebp) or built byte by byte (TGA, BMP, PKM with our own ETC1 block
// encoder). Pixels are given as RGBA rows, top row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace picturefiles {

using Bytes = std::vector<std::uint8_t>;

struct Rgba {
  std::uint8_t r, g, b, a;
};

// A w x h picture of four quadrants: top-left, top-right, bottom-left, bottom-right.
Bytes quadrants(int w, int h, Rgba tl, Rgba tr, Rgba bl, Rgba br);

// channels: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA (taken from the RGBA pixels: grey = red).
Bytes png(const Bytes& rgba, int w, int h, int channels);
// channels: 1 grey, 3 RGB. Quality 100.
Bytes jpeg(const Bytes& rgba, int w, int h, int channels);
// Lossless; alpha kept when `alpha`.
Bytes webp(const Bytes& rgba, int w, int h, bool alpha);
// bits: 8 (grey), 16 (ARGB1555), 24, 32. Bottom-up unless top_down; run-length packets when rle.
Bytes tga(const Bytes& rgba, int w, int h, int bits, bool rle, bool top_down);
// bits: 24 or 32 (with an alpha bit mask, V4 header), or 8 (palette of the distinct colours,
// at most 256). Bottom-up unless top_down.
Bytes bmp(const Bytes& rgba, int w, int h, int bits, bool top_down);
// ETC1 blocks of the RGB pixels (w and h multiples of 4), in a PKM container.
Bytes pkm(const Bytes& rgba, int w, int h);
// Only the ETC1 blocks.
Bytes etc1Blocks(const Bytes& rgba, int w, int h);

// The RGBA value at (x, y) of RGBA rows.
Rgba at(const Bytes& rgba, int w, int x, int y);

}  // namespace picturefiles
