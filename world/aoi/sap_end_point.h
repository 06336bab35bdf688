// SAPEndPoint: one end of one box on one axis of the broad phase.
#pragma once

#include <cstdint>

namespace world {
namespace SweepAndPrune {

struct SAPEndPoint {
  static constexpr std::uint32_t kMaxBit = 0x80000000u;

  std::uint32_t key;   // EncodeFloat of the coordinate
  std::uint32_t data;  // bit 31: a maximum end point; bits 0-30: the box handle

  bool IsMax() const { return (data & kMaxBit) != 0; }
  std::uint32_t GetHandle() const { return data & ~kMaxBit; }
};

}  // namespace SweepAndPrune
}  // namespace world
