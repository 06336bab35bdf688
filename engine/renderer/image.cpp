/*
 * Turns file bytes or raw pixels into a checked picture and converts it in place afterwards. For a
 * file, initWithImageData empties the picture, picks a decoder from the leading bytes, and keeps
 * the result only if size, format and byte count agree. Raw pixels skip the decoders and are
 * checked before they are copied. mergeAlpha and convert16bit then rewrite data_ and change
 * format_ along with its length, because the two must keep matching pixelFormatDataSize.
 */
#include "engine/renderer/image.h"

#include <cstring>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"

namespace engine {
namespace {

// Decoded pixels are capped as well as each side, so a forged header of a small file cannot
// make us allocate without limit.
constexpr std::size_t kMaxDataBytes = std::size_t(64) << 20;

}  // namespace

const char* pixelFormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::kRGBA8888: return "RGBA8888";
    case PixelFormat::kRGB888: return "RGB888";
    case PixelFormat::kRGB565: return "RGB565";
    case PixelFormat::kRGBA4444: return "RGBA4444";
    case PixelFormat::kA8: return "A8";
    case PixelFormat::kI8: return "I8";
    case PixelFormat::kAI88: return "AI88";
    case PixelFormat::kETC1: return "ETC1";
    case PixelFormat::kNone: break;
  }
  return "NONE";
}

// For ETC1 this is only the average rate; sizes must come from pixelFormatDataSize, which counts
// whole blocks. The 0 for kNone makes that function return 0 as well.
int pixelFormatBits(PixelFormat format) {
  switch (format) {
    case PixelFormat::kRGBA8888: return 32;
    case PixelFormat::kRGB888: return 24;
    case PixelFormat::kRGB565:
    case PixelFormat::kRGBA4444:
    case PixelFormat::kAI88: return 16;
    case PixelFormat::kA8:
    case PixelFormat::kI8: return 8;
    case PixelFormat::kETC1: return 4;
    case PixelFormat::kNone: break;
  }
  return 0;
}

std::size_t pixelFormatDataSize(PixelFormat format, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const std::size_t w = std::size_t(width), h = std::size_t(height);
  // Sides round up to whole 4x4 blocks of 8 bytes: 5x5 gives 2 * 2 * 8 = 32 bytes, where 4 bits
  // per pixel would give only 12.
  if (format == PixelFormat::kETC1) return ((w + 3) / 4) * ((h + 3) / 4) * 8;
  return w * h * std::size_t(pixelFormatBits(format)) / 8;
}

Image::~Image() { safeRelease(alpha_); }

void Image::reset() {
  width_ = height_ = 0;
  format_ = PixelFormat::kNone;
  file_type_ = FileType::kUnknown;
  data_.clear();
  // clear() alone keeps the capacity; this asks the vector to give the memory of a large old
  // picture back.
  data_.shrink_to_fit();
}

// Checks nothing and always returns true, so a decoder can end with it. The checks are in
// initWithImageData after decoding and in initWithRawData before the call.
bool Image::setPixels(int width, int height, PixelFormat format,
                      std::vector<std::uint8_t>&& data) {
  width_ = width;
  height_ = height;
  format_ = format;
  data_ = std::move(data);
  return true;
}

bool Image::hasAlpha() const {
  switch (format_) {
    case PixelFormat::kRGBA8888:
    case PixelFormat::kRGBA4444:
    case PixelFormat::kA8:
    case PixelFormat::kAI88: return true;
    default: return false;
  }
}

void Image::setAlphaImage(Image* alpha) {
  // Retain comes before release: if the same picture is set again and this was its last reference,
  // the other order would destroy it first.
  if (alpha) alpha->retain();
  safeRelease(alpha_);
  alpha_ = alpha;
}

namespace {

// Copies bytewise because a byte buffer promises no 16-bit alignment. The value is stored in the
// machine's own byte order.
void store16(std::uint8_t* at, std::uint16_t v) { std::memcpy(at, &v, 2); }

// Packs red into the top four bits and alpha into the lowest: (0xAB, 0xCD, 0xEF, 0x12) gives
// 0xACE1. The low four bits of each channel are dropped.
std::uint16_t rgba4444(unsigned r, unsigned g, unsigned b, unsigned a) {
  return std::uint16_t(((r & 0xF0) << 8) | ((g & 0xF0) << 4) | (b & 0xF0) | (a >> 4));
}

}  // namespace

bool Image::mergeAlpha(const Image* alpha) {
  if (!alpha || alpha->isCompressed() || isCompressed() || alpha->width_ != width_ ||
      alpha->height_ != height_ || width_ <= 0) {
    log("Image: alpha picture does not fit the %dx%d picture", width_, height_);
    return false;
  }
  const std::size_t n = std::size_t(width_) * std::size_t(height_);
  const std::uint8_t* a = alpha->data_.data();
  if (alpha->format_ == PixelFormat::kRGB888) {
    if (format_ != PixelFormat::kRGB888) return false;
    // Two bytes written per three read, front to back: the writes never pass the reads.
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* px = &data_[i * 3];
      // The arguments are computed before the store, which matters for pixel 0, where the write
      // covers bytes just read.
      store16(&data_[i * 2], rgba4444(px[0], px[1], px[2], a[i * 3]));
    }
    data_.resize(n * 2);
    format_ = PixelFormat::kRGBA4444;
    return true;
  }
  // From here one alpha byte is read per pixel, so a shorter buffer would be read past its end.
  if (alpha->data_.size() < n) return false;
  if (format_ == PixelFormat::kRGBA8888) {
    for (std::size_t i = 0; i < n; ++i) data_[i * 4 + 3] = a[i];
    return true;
  }
  if (format_ == PixelFormat::kRGBA4444) {
    for (std::size_t i = 0; i < n; ++i) {
      std::uint16_t v;
      std::memcpy(&v, &data_[i * 2], 2);
      // ORing leaves the colour bits alone: 0xABC0 with alpha 0x9F becomes 0xABC9.
      store16(&data_[i * 2], std::uint16_t(v | (a[i] >> 4)));
    }
    return true;
  }
  return false;
}

void Image::convert16bit() {
  // Walks from this picture to its attached alpha picture, and on along the chain while the next
  // one is RGB888. A picture in a format not handled here ends the walk.
  for (Image* p = this; p; p = p->alpha_) {
    const std::size_t n = std::size_t(p->width_) * std::size_t(p->height_);
    std::vector<std::uint8_t>& d = p->data_;
    if (p->format_ == PixelFormat::kRGB888) {
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned r = d[i * 3], g = d[i * 3 + 1], b = d[i * 3 + 2];
        // Keeps 5, 6 and 5 bits: (255, 128, 8) gives 31, 32 and 1, packed as 0xFC01. Going front
        // to back is needed, since pixel i is written at 2i and read from 3i.
        store16(&d[i * 2], std::uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)));
      }
      d.resize(n * 2);
      p->format_ = PixelFormat::kRGB565;
    } else if (p->format_ == PixelFormat::kRGBA8888) {
      for (std::size_t i = 0; i < n; ++i)
        store16(&d[i * 2], rgba4444(d[i * 4], d[i * 4 + 1], d[i * 4 + 2], d[i * 4 + 3]));
      d.resize(n * 2);
      p->format_ = PixelFormat::kRGBA4444;
    } else {
      return;
    }
    if (!p->alpha_ || p->alpha_->format_ != PixelFormat::kRGB888) return;
  }
}

bool Image::isEtc1Pkm(const std::uint8_t* bytes, std::size_t size) {
  // Header: "PKM ", version "10", type 0 (ETC1 RGB, no mipmaps), four big-endian sizes.
  if (!bytes || size < 16) return false;
  if (std::memcmp(bytes, "PKM 10", 6) != 0) return false;
  // The type is a big-endian 16-bit number, so both bytes must be 0.
  return bytes[6] == 0 && bytes[7] == 0;
}

// Tests run from firm signatures to the weak TGA check, which comes last so that it cannot claim a
// file another test recognises. Each test checks the size before it reads.
Image::FileType Image::detectFileType(const std::uint8_t* bytes, std::size_t size) {
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (!bytes || size == 0) return FileType::kUnknown;
  if (size >= 8 && std::memcmp(bytes, kPng, 8) == 0) return FileType::kPng;
  if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    return FileType::kJpeg;
  }
  // Bytes 4 to 7 hold the RIFF chunk size and are skipped.
  if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0)
    return FileType::kWebp;
  // Looser than isEtc1Pkm: any version or type counts as PKM here and goes to decodePkm.
  if (size >= 4 && std::memcmp(bytes, "PKM ", 4) == 0) return FileType::kPkm;
  if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return FileType::kBmp;
  // TGA has no signature; its header must at least be self-consistent.
  if (size >= 18) {
    const std::uint8_t cmap = bytes[1], type = bytes[2], depth = bytes[16];
    const int w = bytes[12] | (bytes[13] << 8), h = bytes[14] | (bytes[15] << 8);
    const bool type_ok = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 ||
                         type == 11;
    const bool mapped = type == 1 || type == 9;
    // Colour-mapped types are judged by the width of their index, grey ones by 8 or 16 bits, true
    // colour by its four depths. For example, type 2 with depth 8 is not taken for TGA.
    const bool depth_ok = mapped ? (depth == 8 || depth == 16)
                                 : (type == 3 || type == 11)
                                       ? (depth == 8 || depth == 16)
                                       : (depth == 15 || depth == 16 || depth == 24 || depth == 32);
    if (cmap <= 1 && type_ok && depth_ok && (!mapped || cmap == 1) && w > 0 && h > 0 &&
        (bytes[17] & 0xC0) == 0)
      return FileType::kTga;
  }
  return FileType::kUnknown;
}

bool Image::initWithImageFile(const std::string& path) {
  FileUtils* files = FileUtils::getInstance();
  Data data = files->getData(files->fullPathForFilename(path), false);
  if (data.isNull()) {
    // The decode path empties the picture itself; a failed read never gets there, so the earlier
    // picture is dropped here.
    reset();
    log("Image: cannot read %s", path.c_str());
    return false;
  }
  if (!initWithImageData(data.getBytes(), data.getSize())) {
    log("Image: cannot decode %s", path.c_str());
    return false;
  }
  return true;
}

bool Image::initWithImageData(const std::uint8_t* bytes, std::size_t size) {
  // Runs before detection, so the earlier picture is gone even when the new bytes turn out
  // unreadable.
  reset();
  const FileType type = detectFileType(bytes, size);
  bool ok = false;
  switch (type) {
    case FileType::kPng: ok = decodePng(bytes, size); break;
    case FileType::kJpeg: ok = decodeJpeg(bytes, size); break;
    case FileType::kWebp: ok = decodeWebp(bytes, size); break;
    case FileType::kPkm: ok = decodePkm(bytes, size); break;
    case FileType::kBmp: ok = decodeBmp(bytes, size); break;
    case FileType::kTga: ok = decodeTga(bytes, size); break;
    case FileType::kUnknown:
      log("Image: unknown picture format (%zu bytes)", size);
      return false;
  }
  // Last check on every decoder: a 10x10 RGB888 picture must hold exactly 300 bytes. Later code
  // indexes data_ from width and height and relies on this.
  if (ok && (width_ <= 0 || height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide ||
             data_.size() != pixelFormatDataSize(format_, width_, height_))) {
    log("Image: decoder gave an inconsistent %dx%d %s picture", width_, height_,
        pixelFormatName(format_));
    ok = false;
  }
  if (!ok) {
    reset();
    return false;
  }
  file_type_ = type;
  return true;
}

bool Image::initWithRawData(const std::uint8_t* bytes, std::size_t size, int width, int height,
                            PixelFormat format, bool premultiplied) {
  reset();
  if (!bytes || format == PixelFormat::kNone || width <= 0 || height <= 0 ||
      width > kMaxSide || height > kMaxSide) {
    log("Image: raw %dx%d %s picture refused", width, height, pixelFormatName(format));
    return false;
  }
  const std::size_t want = pixelFormatDataSize(format, width, height);
  // Too many bytes are refused like too few. A 3x5 ETC1 picture takes 1 * 2 blocks, so exactly 16
  // bytes.
  if (size != want) {
    log("Image: raw %dx%d %s picture needs %zu bytes, got %zu", width, height,
        pixelFormatName(format), want, size);
    return false;
  }
  // Copies the pixels, so the caller keeps its own buffer. The file type stays kUnknown, as
  // reset() left it.
  setPixels(width, height, format, std::vector<std::uint8_t>(bytes, bytes + size));
  premultiplied_ = premultiplied;
  return true;
}

// Shared by the decoders: refuses sizes we will not allocate. Logs for the caller.
bool imageSizeAcceptable(const char* what, long long width, long long height, int bytes_per_px) {
  // The sides are tested first, so the product is formed only from values of 1 to 8192. At 4 bytes
  // per pixel, 4096x4096 just meets the 64 MiB cap and passes, while 8192x8192 is refused.
  if (width <= 0 || height <= 0 || width > Image::kMaxSide || height > Image::kMaxSide ||
      std::size_t(width) * std::size_t(height) * std::size_t(bytes_per_px) > kMaxDataBytes) {
    log("Image: %s of %lldx%lld refused", what, width, height);
    return false;
  }
  return true;
}

}  // namespace engine
