// ParticleRandom: the one random source of the particle subsystem.
//
// Every random draw of the particle classes (emitter spread, colours, random dynamic values,
// affector jitter) comes from here. It is the 48-bit linear congruential generator of the C
// library's lrand48 (a = 0x5DEECE66D, c = 11, 31-bit results), so an unseeded run draws the
// same numbers lrand48 would from its initial state; Seed() replays an effect exactly, which
// tests and captures rely on. Main thread only (the particle subsystem is single-threaded).
#pragma once

#include <cstdint>

namespace particle_system {

class ParticleRandom {
 public:
  // Same state as srand48(seed): high 32 bits = seed, low 16 bits = 0x330E.
  static void Seed(long seed);
  // Back to the state lrand48 has before any srand48 call.
  static void ResetDefault();
  // Next 31-bit value, as lrand48.
  static long Next();

 private:
  static std::uint64_t state_;
};

}  // namespace particle_system
