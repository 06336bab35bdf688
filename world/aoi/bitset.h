// Bitset: a fixed number of bits in 32-bit words (bit i in word i / 32, position i % 32).
// Indices past the end are ignored by Set and read as false by Test.
#pragma once

#include <cstdint>
#include <vector>

namespace world {
namespace SweepAndPrune {

class Bitset {
 public:
  explicit Bitset(std::uint32_t bit_count);

  void Set(std::uint32_t i, bool value) {
    if (i >= bit_count_) return;
    const std::uint32_t bit = 1u << (i & 31);
    if (value) {
      words_[i >> 5] |= bit;
    } else {
      words_[i >> 5] &= ~bit;
    }
  }
  bool Test(std::uint32_t i) const {
    return i < bit_count_ && (words_[i >> 5] & (1u << (i & 31))) != 0;
  }
  void Reset();
  std::uint32_t GetSize() const { return bit_count_; }

 private:
  std::uint32_t bit_count_;
  std::vector<std::uint32_t> words_;
};

}  // namespace SweepAndPrune
}  // namespace world
