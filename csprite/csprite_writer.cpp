/*
 * Builds the file in two passes: write() first adds up the size of each section to fix all
 * offsets, then fills one zeroed buffer of the final size. The put helpers store at absolute
 * positions and never grow the buffer, so the sums of the first pass must cover all that the loops
 * store. A change to a record's layout has to be made here and in CspriteFile alike.
 */
#include "csprite/csprite_writer.h"

#include <cstring>

#include "csprite/csprite_file.h"

namespace csprite {

namespace {

// Shifting the value out low byte first gives little-endian bytes on any machine, at any
// alignment.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
// The inverse of CspriteFile::f32(): the bits are kept exactly.
void putF32(std::vector<std::uint8_t>& b, std::size_t at, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  put32(b, at, bits);
}
// Copies at most width - 1 characters and writes no NUL: the terminator is a zero already in the
// buffer. A name of 70 characters in a 64-byte field keeps 63.
void putName(std::vector<std::uint8_t>& b, std::size_t at, const std::string& s,
             std::size_t width) {
  const std::size_t n = s.size() < width - 1 ? s.size() : width - 1;
  std::memcpy(&b[at], s.data(), n);
}

}  // namespace

std::vector<std::uint8_t> CspriteWriter::write() const {
  using F = CspriteFile;
  if (sprites.size() > 0xFFFF || aliases.size() > 0xFFFF || images.size() > 0xFFFF) return {};
  std::size_t frame_count = 0;
  for (const Sprite& s : sprites) {
    // The record holds the frame count in one byte.
    if (s.frames.size() > 255) return {};
    frame_count += s.frames.size();
  }
  std::size_t slice_bytes = 0;
  for (const Slice& s : slices)
    slice_bytes += F::kSliceHeadSize + s.rects.size() * F::kSliceRectSize;

  // Each section starts where the one before it ends. One sprite with 2 frames, one picture, no
  // aliases or slices: sprites at 141, frames at 305, aliases and images both at 399, slices and
  // image data both at 418.
  const std::size_t sprite_table = F::kHeaderSize;
  const std::size_t frame_table = sprite_table + sprites.size() * F::kSpriteRecordSize;
  const std::size_t alias_table = frame_table + frame_count * F::kFrameRecordSize;
  const std::size_t image_table = alias_table + aliases.size() * F::kAliasRecordSize;
  const std::size_t slice_offset = image_table + images.size() * F::kImageRecordSize;
  const std::size_t image_data = slice_offset + slice_bytes;
  std::size_t data_bytes = 0;
  for (const Image& img : images) data_bytes += img.colour.size() + img.alpha.size();

  std::vector<std::uint8_t> b(image_data + data_bytes, 0);
  std::memcpy(&b[0], "TNES", 4);
  // Bit 0 follows the slice list whatever the caller put in `flags`; the other bits pass through.
  b[72] = std::uint8_t(slices.empty() ? (flags & ~F::kFlagSlices) : (flags | F::kFlagSlices));
  put16(b, 73, std::uint16_t(sprites.size()));
  put16(b, 75, std::uint16_t(aliases.size()));
  put16(b, 79, std::uint16_t(images.size()));
  put32(b, 81, std::uint32_t(sprite_table));
  put32(b, 89, std::uint32_t(frame_table));
  put32(b, 97, std::uint32_t(alias_table));
  put32(b, 113, std::uint32_t(image_table));
  put32(b, 121, std::uint32_t(image_data));
  put32(b, 129, std::uint32_t(slices.size()));
  put32(b, 133, std::uint32_t(slice_offset));
  // The reader skips the slice section when this is 0.
  put32(b, 137, slices.empty() ? 0u : 1u);

  std::size_t frames_at = 0;  // relative to the frame table
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    const Sprite& s = sprites[i];
    const std::size_t r = sprite_table + i * F::kSpriteRecordSize;
    putName(b, r, s.name, 64);
    b[r + 64] = s.hasMirrored ? 1 : 0;
    putName(b, r + 65, s.mirroredName, 65);
    b[r + 130] = s.loopType;
    put32(b, r + 131, s.baseDelay);
    put16(b, r + 151, std::uint16_t(s.sortX));
    put16(b, r + 153, std::uint16_t(s.sortY));
    b[r + 155] = std::uint8_t(s.frames.size());
    // Counted in bytes, not frames: after a first sprite with 2 frames the second one gets 94.
    put32(b, r + 156, std::uint32_t(frames_at));
    for (const Frame& f : s.frames) {
      const std::size_t q = frame_table + frames_at;
      putF32(b, q, f.u);
      putF32(b, q + 4, f.v);
      putF32(b, q + 16, f.offsetX);
      putF32(b, q + 20, f.offsetY);
      b[q + 24] = f.flags;
      put16(b, q + 25, std::uint16_t(f.untrimmedWidth));
      put16(b, q + 27, std::uint16_t(f.untrimmedHeight));
      put16(b, q + 33, std::uint16_t(f.width));
      put16(b, q + 35, std::uint16_t(f.height));
      put32(b, q + 41, f.delay);
      // Stored as given: parse() refuses the file if the index is not below the picture count.
      put16(b, q + 45, f.image);
      frames_at += F::kFrameRecordSize;
    }
  }
  for (std::size_t i = 0; i < aliases.size(); ++i) {
    const std::size_t r = alias_table + i * F::kAliasRecordSize;
    putName(b, r, aliases[i].alias, 64);
    putName(b, r + 64, aliases[i].existing, 64);
  }
  std::size_t data_at = 0;  // relative to the image data
  for (std::size_t i = 0; i < images.size(); ++i) {
    const Image& img = images[i];
    const std::size_t r = image_table + i * F::kImageRecordSize;
    b[r + 2] = img.hasAlpha ? 1 : 0;
    put32(b, r + 3, std::uint32_t(data_at));
    put32(b, r + 7, std::uint32_t(img.colour.size()));
    // An empty picture at the very end would make &b[...] index one past the last byte, hence the
    // test.
    if (!img.colour.empty())
      std::memcpy(&b[image_data + data_at], img.colour.data(), img.colour.size());
    data_at += img.colour.size();
    // Without alpha, the offset and length keep their zeros and data_at does not move.
    if (img.hasAlpha) {
      put32(b, r + 11, std::uint32_t(data_at));
      put32(b, r + 15, std::uint32_t(img.alpha.size()));
      if (!img.alpha.empty())
        std::memcpy(&b[image_data + data_at], img.alpha.data(), img.alpha.size());
      data_at += img.alpha.size();
    }
  }
  // Slice records have no fixed size, so the position is carried along instead of being computed
  // from an index.
  std::size_t at = slice_offset;
  for (const Slice& s : slices) {
    putName(b, at, s.name, 64);
    put32(b, at + 64, std::uint32_t(s.rects.size()));
    put32(b, at + 68, s.mode);
    b[at + 72] = s.stretch ? 1 : 0;
    at += F::kSliceHeadSize;
    for (const Rect& rc : s.rects) {
      put32(b, at, rc.x);
      put32(b, at + 4, rc.y);
      put32(b, at + 8, rc.width);
      put32(b, at + 12, rc.height);
      at += F::kSliceRectSize;
    }
  }
  return b;
}

}  // namespace csprite
