/*
 * Turns the bytes of a csprite file into views in two steps. parse() reads the table positions
 * from the header and checks them, then sprite(), frame(), alias() and image() work out record
 * addresses with no checks of their own. They may therefore be called only after parse() returned
 * kOk, with indexes below the counts. Slice records vary in length and cannot be indexed, so
 * parse() walks them once and keeps a view of each.
 */
#include "csprite/csprite_file.h"

#include <cstring>

namespace csprite {

// The bits are copied with memcpy because p can be unaligned and reading it through a float
// pointer would break the aliasing rules.
float CspriteFile::f32(const std::uint8_t* p) {
  const std::uint32_t bits = u32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The search stops at `width`, so a field without a NUL cannot run into the next one. The view
// then has no terminator behind it.
std::string_view CspriteFile::name(const std::uint8_t* p, std::size_t width) {
  const void* nul = std::memchr(p, 0, width);
  const std::size_t n = nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - p) : width;
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

// Dropping the slices already collected makes hasSlices() false after a failure half way. The
// counts and table offsets stay set, so callers must go by the status.
CspriteFile::Status CspriteFile::damaged(std::string what) {
  error_ = std::move(what);
  slices_.clear();
  return Status::kDamaged;
}

CspriteFile::Status CspriteFile::parse(const std::uint8_t* bytes, std::size_t size) {
  bytes_ = bytes;
  // Null bytes count as size 0 and end as kBadMagic on the next check, with error() empty.
  size_ = bytes ? size : 0;
  error_.clear();
  slices_.clear();
  if (size_ < 4 || u32(bytes_) != kMagic) return Status::kBadMagic;
  if (size_ < kHeaderSize) return damaged("header cut at " + std::to_string(size_) + " bytes");

  flags_ = bytes_[72];
  sprite_count_ = u16(bytes_ + 73);
  alias_count_ = u16(bytes_ + 75);
  image_count_ = u16(bytes_ + 79);
  sprite_table_ = u32(bytes_ + 81);
  frame_table_ = u32(bytes_ + 89);
  alias_table_ = u32(bytes_ + 97);
  image_table_ = u32(bytes_ + 113);
  image_data_ = u32(bytes_ + 121);
  slice_count_ = u32(bytes_ + 129);
  const std::uint32_t slice_offset = u32(bytes_ + 133);
  const std::uint32_t slice_guard = u32(bytes_ + 137);

  if (image_count_ == 0) return damaged("no pictures");
  // The product is taken in 64 bits, as are the sums below: 0xFFFFFFF0 + 0x20 would wrap to 0x10
  // in 32 bits and seem to fit.
  if (!fits(image_table_, std::uint64_t(image_count_) * kImageRecordSize))
    return damaged("image table past the end");
  for (std::size_t i = 0; i < image_count_; ++i) {
    const std::uint8_t* rec = bytes_ + image_table_ + i * kImageRecordSize;
    if (!fits(std::uint64_t(image_data_) + u32(rec + 3), u32(rec + 7)))
      return damaged("picture " + std::to_string(i) + " past the end");
    // Without the alpha byte these two fields are ignored, here and in image().
    if (rec[2] && !fits(std::uint64_t(image_data_) + u32(rec + 11), u32(rec + 15)))
      return damaged("alpha picture " + std::to_string(i) + " past the end");
  }
  if (!fits(sprite_table_, std::uint64_t(sprite_count_) * kSpriteRecordSize))
    return damaged("sprite table past the end");
  for (std::size_t i = 0; i < sprite_count_; ++i) {
    const std::uint8_t* rec = bytes_ + sprite_table_ + i * kSpriteRecordSize;
    const std::uint64_t first = std::uint64_t(frame_table_) + u32(rec + 156);
    const std::uint8_t count = rec[155];
    if (!fits(first, std::uint64_t(count) * kFrameRecordSize))
      return damaged("frames of sprite " + std::to_string(i) + " past the end");
    for (std::size_t f = 0; f < count; ++f) {
      // Checked here so that a frame's imageIndex can be handed straight to image().
      const std::uint16_t image = u16(bytes_ + first + f * kFrameRecordSize + 45);
      if (image >= image_count_) {
        return damaged("frame " + std::to_string(f) + " of sprite " + std::to_string(i) +
                       " names picture " + std::to_string(image) + " of " +
                       std::to_string(image_count_));
      }
    }
  }
  if (alias_count_ && !fits(alias_table_, std::uint64_t(alias_count_) * kAliasRecordSize))
    return damaged("alias table past the end");

  // If one of the three is missing, the section is skipped unchecked, while sliceCount() still
  // gives the header's number.
  if ((flags_ & kFlagSlices) && slice_count_ && slice_guard) {
    std::uint64_t at = slice_offset;
    // Each record takes at least 73 bytes, so a huge count ends at the first record that does not
    // fit.
    for (std::uint32_t i = 0; i < slice_count_; ++i) {
      // The head must fit before the rectangle count inside it is read.
      if (!fits(at, kSliceHeadSize))
        return damaged("slice record " + std::to_string(i) + " past the end");
      const std::uint8_t* rec = bytes_ + at;
      const std::uint32_t rects = u32(rec + 64);
      if (!fits(at + kSliceHeadSize, std::uint64_t(rects) * kSliceRectSize))
        return damaged("rectangles of slice record " + std::to_string(i) + " past the end");
      slices_.push_back(
          Slice{name(rec, 64), u32(rec + 68), rec[72] == 1, rects, rec + kSliceHeadSize});
      // A record with 2 rectangles is 73 + 2 * 16 = 105 bytes long.
      at += kSliceHeadSize + std::uint64_t(rects) * kSliceRectSize;
    }
  }
  return Status::kOk;
}

CspriteFile::Sprite CspriteFile::sprite(std::size_t i) const {
  const std::uint8_t* rec = bytes_ + sprite_table_ + i * kSpriteRecordSize;
  Sprite s;
  s.name = name(rec, 64);
  s.hasMirrored = rec[64] != 0;
  s.mirroredName = name(rec + 65, 65);
  s.loopType = rec[130];
  s.baseDelay = u32(rec + 131);
  // The cast restores the sign: 0xFFFF becomes -1.
  s.sortX = std::int16_t(u16(rec + 151));
  s.sortY = std::int16_t(u16(rec + 153));
  s.frameCount = rec[155];
  s.frames = bytes_ + frame_table_ + u32(rec + 156);
  return s;
}

CspriteFile::Frame CspriteFile::frame(const Sprite& sprite, std::size_t i) {
  const std::uint8_t* rec = sprite.frames + i * kFrameRecordSize;
  Frame f;
  f.u = f32(rec);
  f.v = f32(rec + 4);
  f.offsetX = f32(rec + 16);
  f.offsetY = f32(rec + 20);
  f.flags = rec[24];
  f.untrimmedWidth = std::int16_t(u16(rec + 25));
  f.untrimmedHeight = std::int16_t(u16(rec + 27));
  f.width = std::int16_t(u16(rec + 33));
  f.height = std::int16_t(u16(rec + 35));
  f.delay = u32(rec + 41);
  f.imageIndex = u16(rec + 45);
  return f;
}

CspriteFile::Alias CspriteFile::alias(std::size_t i) const {
  const std::uint8_t* rec = bytes_ + alias_table_ + i * kAliasRecordSize;
  return Alias{name(rec, 64), name(rec + 64, 64)};
}

CspriteFile::Image CspriteFile::image(std::size_t i) const {
  const std::uint8_t* rec = bytes_ + image_table_ + i * kImageRecordSize;
  Image img;
  img.colour = bytes_ + image_data_ + u32(rec + 3);
  img.colourLength = u32(rec + 7);
  img.alpha = rec[2] ? bytes_ + image_data_ + u32(rec + 11) : nullptr;
  img.alphaLength = rec[2] ? u32(rec + 15) : 0;
  // An alpha picture of length 0 is reported as none, so testing the pointer is enough.
  if (!img.alphaLength) img.alpha = nullptr;
  return img;
}

CspriteFile::Rect CspriteFile::sliceRect(const Slice& slice, std::size_t i) {
  const std::uint8_t* p = slice.rects + i * kSliceRectSize;
  return Rect{u32(p), u32(p + 4), u32(p + 8), u32(p + 12)};
}

}  // namespace csprite
