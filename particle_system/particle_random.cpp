/*
 * Advances one 48-bit state shared by all callers, so the order of draws decides who gets which
 * number.
 */
#include "particle_system/particle_random.h"

namespace particle_system {

namespace {
constexpr std::uint64_t kDefaultState = 0x1234ABCD330EULL;
constexpr std::uint64_t kMask48 = (1ULL << 48) - 1;
}  // namespace

std::uint64_t ParticleRandom::state_ = kDefaultState;

void ParticleRandom::Seed(long seed) {
  state_ =
      ((static_cast<std::uint64_t>(static_cast<std::uint32_t>(seed)) << 16) | 0x330EULL) & kMask48;
}

void ParticleRandom::ResetDefault() { state_ = kDefaultState; }

long ParticleRandom::Next() {
  state_ = (state_ * 0x5DEECE66DULL + 0xBULL) & kMask48;
  // Dropping the low 17 of 48 bits leaves 31, so the result is never negative.
  return static_cast<long>(state_ >> 17);
}

}  // namespace particle_system
