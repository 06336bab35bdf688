#include "core/str_key_hash.h"

#include <array>

namespace core {

namespace {

// The classic game-archive crypt table: 5 rows of 256 words, filled column by column from the
// seed 0x00100001, each word from two steps of seed = (seed * 125 + 3) mod 0x2AAAAB.
// Built once (function-local static: complete before any second thread can read it).
const std::array<std::uint32_t, 0x500>& cryptTable() {
  static const std::array<std::uint32_t, 0x500> table = [] {
    std::array<std::uint32_t, 0x500> t{};
    std::uint32_t seed = 0x00100001;
    for (unsigned i = 0; i < 0x100; ++i) {
      for (unsigned k = 0; k < 5; ++k) {
        seed = (seed * 125 + 3) % 0x2AAAAB;
        const std::uint32_t high = (seed & 0xFFFF) << 16;
        seed = (seed * 125 + 3) % 0x2AAAAB;
        const std::uint32_t low = seed & 0xFFFF;
        t[i + 0x100 * k] = high | low;
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

std::uint32_t nameHash(const char* text, unsigned hash_type) {
  const std::array<std::uint32_t, 0x500>& table = cryptTable();
  std::uint32_t seed1 = 0x7FED7FED;
  std::uint32_t seed2 = 0xEEEEEEEE;
  const unsigned row = (hash_type % 5) * 0x100;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    std::uint32_t c = *p;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    seed1 = table[row + c] ^ (seed1 + seed2);
    seed2 = c + seed1 + seed2 + (seed2 << 5) + 3;
  }
  return seed1;
}

}  // namespace core
