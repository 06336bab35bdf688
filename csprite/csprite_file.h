// CspriteFile: the checked reader of csprite files, the packed sprite format of the game.
//
// All integers are little-endian, records packed with no padding, names NUL-terminated inside
// fixed-width fields; every offset in the header counts from the start of the file.
//
//   header (141 bytes)   magic "TNES" at 0; flags u8 @72; spriteCount u16 @73;
//                        aliasCount u16 @75; imageCount u16 @79; spriteTableOffset u32 @81;
//                        frameTableOffset u32 @89; aliasTableOffset u32 @97;
//                        imageTableOffset u32 @113; imageDataOffset u32 @121;
//                        sliceCount u32 @129; sliceOffset u32 @133; sliceGuard u32 @137
//   sprite record (164)  name[64] @0; hasMirrored u8 @64; mirroredName[65] @65; loopType u8 @130;
//                        baseDelay u32 @131; sortX i16 @151; sortY i16 @153; frameCount u8 @155;
//                        framesOffset u32 @156 (from frameTableOffset)
//   frame record (47)    u f32 @0; v f32 @4; offsetX f32 @16; offsetY f32 @20; flags u8 @24
//                        (bit 0 rotated, bit 1 untrimmed size valid); untrimmedWidth i16 @25;
//                        untrimmedHeight i16 @27; width i16 @33; height i16 @35; delay u32 @41;
//                        image index u16 @45
//   alias record (128)   alias name[64] @0; existing animation name[64] @64
//   image record (19)    hasAlpha u8 @2; dataOffset u32 @3; dataLength u32 @7;
//                        alphaOffset u32 @11; alphaLength u32 @15 (from imageDataOffset)
//   slice record         name[64] @0; rect count u32 @64; sliceMode u32 @68; sliceStretch u8 @72;
//                        then rect count x (x, y, width, height) u32
// Bytes not named here are not read; a writer fills them with zero.
//
// The format carries no table lengths, so parse() checks every offset, count and image index
// against the size before anything is read: a file that passes can be read at any of its
// records without leaving the bytes. Nothing is copied; the views point into the caller's
// bytes, which must outlive them. Any thread (the reader holds no state of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace csprite {

class CspriteFile {
 public:
  static constexpr std::uint32_t kMagic = 0x53454E54;  // "TNES"
  static constexpr std::size_t kHeaderSize = 141;
  static constexpr std::size_t kSpriteRecordSize = 164;
  static constexpr std::size_t kFrameRecordSize = 47;
  static constexpr std::size_t kAliasRecordSize = 128;
  static constexpr std::size_t kImageRecordSize = 19;
  static constexpr std::size_t kSliceHeadSize = 73;
  static constexpr std::size_t kSliceRectSize = 16;

  enum Flags : std::uint8_t {
    kFlagSlices = 1,
    kFlagPremultiplied = 2,
    kFlagCombinedEtcAlpha = 4,
  };
  enum class Status { kOk, kBadMagic, kDamaged };

  struct Sprite {
    std::string_view name;
    bool hasMirrored;
    std::string_view mirroredName;
    std::uint8_t loopType;
    std::uint32_t baseDelay;  // ms
    std::int16_t sortX, sortY;
    std::uint8_t frameCount;
    const std::uint8_t* frames;  // frameCount records
  };
  struct Frame {
    float u, v, offsetX, offsetY;
    std::uint8_t flags;
    std::int16_t untrimmedWidth, untrimmedHeight;
    std::int16_t width, height;
    std::uint32_t delay;  // ms
    std::uint16_t imageIndex;
    bool rotated() const { return flags & 1; }
    bool hasUntrimmedSize() const { return flags & 2; }
  };
  struct Image {
    const std::uint8_t* colour;
    std::uint32_t colourLength;
    const std::uint8_t* alpha;  // null without a separate alpha picture
    std::uint32_t alphaLength;
  };
  struct Alias {
    std::string_view alias;
    std::string_view existing;
  };
  struct Slice {
    std::string_view name;
    std::uint32_t mode;
    bool stretch;
    std::uint32_t rectCount;
    const std::uint8_t* rects;  // rectCount x (x, y, width, height) u32
  };
  struct Rect {
    std::uint32_t x, y, width, height;
  };

  // Checks the whole file. On kDamaged, error() says what does not fit.
  Status parse(const std::uint8_t* bytes, std::size_t size);
  const std::string& error() const { return error_; }

  std::uint8_t flags() const { return flags_; }
  std::size_t spriteCount() const { return sprite_count_; }
  std::size_t aliasCount() const { return alias_count_; }
  std::size_t imageCount() const { return image_count_; }
  // Whether the slice section applies (flag bit 0, a non-zero count and guard).
  bool hasSlices() const { return !slices_.empty(); }
  std::uint32_t sliceCount() const { return slice_count_; }

  Sprite sprite(std::size_t i) const;
  static Frame frame(const Sprite& sprite, std::size_t i);
  Alias alias(std::size_t i) const;
  Image image(std::size_t i) const;
  const std::vector<Slice>& slices() const { return slices_; }
  static Rect sliceRect(const Slice& slice, std::size_t i);

  // Little-endian field readers (p must hold the bytes).
  static std::uint16_t u16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
  static std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
  }
  static float f32(const std::uint8_t* p);
  // A name field: up to its first NUL, or the whole field.
  static std::string_view name(const std::uint8_t* p, std::size_t width);

 private:
  bool fits(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  Status damaged(std::string what);

  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::string error_;
  std::uint8_t flags_ = 0;
  std::size_t sprite_count_ = 0, alias_count_ = 0, image_count_ = 0;
  std::uint32_t sprite_table_ = 0, frame_table_ = 0, alias_table_ = 0, image_table_ = 0;
  std::uint32_t image_data_ = 0;
  std::uint32_t slice_count_ = 0;
  std::vector<Slice> slices_;
};

}  // namespace csprite
