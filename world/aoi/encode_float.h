// EncodeFloat: maps a float to a 32-bit key whose unsigned order is the float order, so the
// broad phase sorts and compares end points as integers. Negative floats have every bit
// inverted, the others get the sign bit set; -0.0 lands just below +0.0.
#pragma once

#include <cstdint>
#include <cstring>

namespace world {
namespace SweepAndPrune {

inline std::uint32_t EncodeFloat(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

}  // namespace SweepAndPrune
}  // namespace world
