/*
 * Storage is rounded up to whole 32-bit words, so 33 bits take two words.
 */
#include "world/aoi/bitset.h"

#include <algorithm>

namespace world {
namespace SweepAndPrune {

Bitset::Bitset(std::uint32_t bit_count)
    : bit_count_(bit_count), words_((std::size_t(bit_count) + 31) / 32, 0u) {}

void Bitset::Reset() { std::fill(words_.begin(), words_.end(), 0u); }

}  // namespace SweepAndPrune
}  // namespace world
