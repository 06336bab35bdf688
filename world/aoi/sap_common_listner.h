// SAPCommonListner: told by ArraySAP, inside a commit, which pairs of boxes started and stopped
// overlapping. Called on the thread that commits (the map's thread).
#pragma once

#include <cstdint>

namespace world {
namespace SweepAndPrune {

class SAPCommonListner {
 public:
  virtual ~SAPCommonListner() = default;

  // A pair is reported once as created; the value returned is kept with the pair and handed
  // back when it is deleted.
  virtual void* OnPairCreate(std::uint32_t user0, std::uint32_t user1) { return nullptr; }
  // Only a pair that was reported as created is reported as deleted.
  virtual void OnPairDelete(std::uint32_t user0, std::uint32_t user1, void* user_data) {}
};

}  // namespace SweepAndPrune
}  // namespace world
