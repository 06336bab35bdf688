// Helpers shared by the per-format picture decoders (image_*.cpp). Private to the renderer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// False, with a log line naming `what`, for sizes the decoders refuse to allocate: a side of
// 0 or above Image::kMaxSide, or more than 64 MiB of decoded pixels.
bool imageSizeAcceptable(const char* what, long long width, long long height, int bytes_per_px);

inline std::uint16_t readLe16(const std::uint8_t* p) {
  return std::uint16_t(p[0] | (p[1] << 8));
}
inline std::uint32_t readLe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
inline std::uint16_t readBe16(const std::uint8_t* p) {
  return std::uint16_t((p[0] << 8) | p[1]);
}

}  // namespace engine
