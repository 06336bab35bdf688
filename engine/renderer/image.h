// Image: decoded pixels of a PNG or JPEG file, as 8-bit RGBA rows, top row first. Decoding
// touches no GL state, so it may run on a worker thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class Image {
 public:
  // Decodes the bytes (the format is recognised from its signature). False, with a log line,
  // for anything that is not a readable PNG or JPEG.
  bool initWithImageData(const std::uint8_t* bytes, std::size_t size);
  // Reads the file through the plain data read of the file utilities, then decodes it.
  bool initWithImageFile(const std::string& path);

  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  const std::vector<std::uint8_t>& getData() const { return rgba_; }

  // Largest side accepted; bigger pictures are refused rather than allocated.
  static constexpr int kMaxSide = 8192;

 private:
  bool decodePng(const std::uint8_t* bytes, std::size_t size);
  bool decodeJpeg(const std::uint8_t* bytes, std::size_t size);

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> rgba_;
};

}  // namespace engine
