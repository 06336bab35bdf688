// Image: one decoded picture in memory, ready to become a texture.
//
// The file type is found from the bytes, never from the name: PNG (libpng), JPEG (libjpeg),
// WebP (libwebp), ETC1 in a PKM container, BMP and TGA. The pixels are kept in the format
// the file holds them in, rows top row first, tightly packed (no row padding):
//
//   format     bytes/pixel  from
//   RGBA8888   4            PNG/WebP/TGA/BMP with alpha, palettes with transparency
//   RGB888     3            PNG/WebP/TGA/BMP without alpha, colour JPEG
//   RGB565     2            convert16bit(), raw data
//   RGBA4444   2            convert16bit(), raw data
//   A8         1            raw data only (alpha, no colour)
//   I8         1            grey PNG/JPEG/TGA (intensity, opaque)
//   AI88       2            grey PNG with alpha (intensity, then alpha)
//   ETC1       4 bits       PKM files: 8-byte blocks of 4x4 texels, kept compressed
//
// An ETC1 picture's width and height are the PKM's stored (block-padded) size, so the data
// is exactly ceil(w/4) * ceil(h/4) * 8 bytes.
//
// Besides its pixels a picture carries a premultiplied-alpha flag (set by whoever knows how
// the picture was made; decoding never premultiplies), and what the background texture
// decoder needs: a has-separate-alpha flag, the convert-to-16-bit and keep-quality flags, and
// an attached alpha picture (retained).
//
// Decoding touches no GL state, so a picture may be decoded on a worker thread; one picture
// is used by one thread at a time. A picture that cannot be decoded reports failure, logs one
// line tagged "Image:", and keeps a size of 0 and no pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/ref.h"

namespace engine {

enum class PixelFormat {
  kNone,
  kRGBA8888,
  kRGB888,
  kRGB565,
  kRGBA4444,
  kA8,
  kI8,
  kAI88,
  kETC1,
};

// "RGBA8888", "ETC1", ... ("NONE" for kNone).
const char* pixelFormatName(PixelFormat format);
// Bits per pixel (4 for ETC1, 0 for kNone).
int pixelFormatBits(PixelFormat format);
// Bytes a w x h picture of `format` takes, ETC1 block padding included; 0 for bad sizes.
std::size_t pixelFormatDataSize(PixelFormat format, int width, int height);

class Image : public Ref {
 public:
  enum class FileType { kUnknown, kPng, kJpeg, kWebp, kPkm, kBmp, kTga };

  Image() = default;
  ~Image() override;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Decodes the bytes. False, with a log line, for anything that is not a readable picture of
  // a known type; the picture is then empty (size 0). Replaces an earlier picture.
  bool initWithImageData(const std::uint8_t* bytes, std::size_t size);
  // Reads the file through the plain data read of the file utilities, then decodes it.
  bool initWithImageFile(const std::string& path);
  // Takes pixels already in `format` (rows top first, tightly packed); `size` must be exactly
  // pixelFormatDataSize(format, width, height).
  bool initWithRawData(const std::uint8_t* bytes, std::size_t size, int width, int height,
                       PixelFormat format, bool premultiplied = false);

  // What the bytes are, from their signature (PKM: from at most the first 128 bytes).
  static FileType detectFileType(const std::uint8_t* bytes, std::size_t size);
  // The quick container test: an ETC1 picture in a PKM container. Reads at most 128 bytes.
  static bool isEtc1Pkm(const std::uint8_t* bytes, std::size_t size);

  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  PixelFormat getPixelFormat() const { return format_; }
  FileType getFileType() const { return file_type_; }
  const std::vector<std::uint8_t>& getData() const { return data_; }
  std::size_t getDataLen() const { return data_.size(); }
  bool hasAlpha() const;
  bool isCompressed() const { return format_ == PixelFormat::kETC1; }
  bool isPremultipliedAlpha() const { return premultiplied_; }
  void setPremultipliedAlpha(bool premultiplied) { premultiplied_ = premultiplied; }

  // Additions used by the background texture decoder.
  bool hasSeparateAlpha() const { return separate_alpha_; }
  void setHasSeparateAlpha(bool separate) { separate_alpha_ = separate; }
  bool isConvert16Bit() const { return convert_16bit_; }
  void setConvert16Bit(bool convert) { convert_16bit_ = convert; }
  bool isKeepQuality() const { return keep_quality_; }
  void setKeepQuality(bool keep) { keep_quality_ = keep; }
  // Releases the alpha picture attached before and retains `alpha` (may be null).
  void setAlphaImage(Image* alpha);
  Image* getAlphaImage() const { return alpha_; }

  // Folds an alpha picture into this one (the texture decoder's merge):
  //   alpha RGB888 (a grey JPEG made colour): this picture must be RGB888 too and becomes
  //     RGBA4444, r, g, b and the alpha's first channel each cut to their top 4 bits;
  //   any other alpha is read as one byte per pixel: an RGBA8888 picture takes it as its alpha
  //     bytes, an RGBA4444 picture gets (alpha >> 4) in its alpha bits.
  // False, leaving the picture unchanged, for other pairs, for a compressed picture, and for an
  // alpha picture of another size.
  bool mergeAlpha(const Image* alpha);
  // RGB888 becomes RGB565 and RGBA8888 becomes RGBA4444, in place; then the same for the
  // attached alpha picture while that one is RGB888. Other formats are left alone.
  void convert16bit();

  // ETC1 pixels decoded to RGB888, rows top first (empty unless the picture is ETC1).
  std::vector<std::uint8_t> decodeEtc1ToRgb888() const;

  // Largest side accepted; bigger pictures are refused rather than allocated.
  static constexpr int kMaxSide = 8192;

 private:
  void reset();
  bool setPixels(int width, int height, PixelFormat format, std::vector<std::uint8_t>&& data);
  bool decodePng(const std::uint8_t* bytes, std::size_t size);
  bool decodeJpeg(const std::uint8_t* bytes, std::size_t size);
  bool decodeWebp(const std::uint8_t* bytes, std::size_t size);
  bool decodePkm(const std::uint8_t* bytes, std::size_t size);
  bool decodeBmp(const std::uint8_t* bytes, std::size_t size);
  bool decodeTga(const std::uint8_t* bytes, std::size_t size);

  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::kNone;
  FileType file_type_ = FileType::kUnknown;
  std::vector<std::uint8_t> data_;
  bool premultiplied_ = false;
  bool separate_alpha_ = false;
  bool convert_16bit_ = false;
  bool keep_quality_ = false;
  Image* alpha_ = nullptr;  // retained
};

}  // namespace engine
