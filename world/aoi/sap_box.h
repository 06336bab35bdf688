// SAPBox: the broad phase's record of one box, kept per handle. It holds no coordinates: its
// keys are those of the end points it points at.
#pragma once

#include <cstdint>

namespace world {
namespace SweepAndPrune {

struct SAPBox {
  static constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;

  // Index of the box's minimum and maximum end point in the x, y and z arrays. kNoPosition on
  // every axis while the slot holds no committed box (new, pending creation or freed).
  std::uint32_t min[3] = {kNoPosition, kNoPosition, kNoPosition};
  std::uint32_t max[3] = {kNoPosition, kNoPosition, kNoPosition};
  std::uint16_t group = 0;
  std::uint16_t mask = 0;
  std::uint32_t user_id = 0;  // given by the caller, reported in events
  std::uint32_t handle = 0;   // the slot's own index

  bool IsInArrays() const { return min[0] != kNoPosition; }
};

}  // namespace SweepAndPrune
}  // namespace world
