#include "core/string_hash.h"

#include "core/crypt_table.h"

namespace core {
namespace {

struct FoldTable {
  unsigned char map[256];
};

// Maps the 26 letters starting at `from` onto those starting at `to`; every other byte to itself.
constexpr FoldTable makeFold(unsigned char from, unsigned char to) {
  FoldTable f{};
  for (unsigned c = 0; c < 256; ++c) {
    f.map[c] = static_cast<unsigned char>(c >= from && c < from + 26u ? c - from + to : c);
  }
  return f;
}

constexpr FoldTable kLowerFold = makeFold('A', 'a');
constexpr FoldTable kUpperFold = makeFold('a', 'A');

}  // namespace

std::uint32_t hashString(const char* text, unsigned hashType, HashFold fold) {
  if (hashType > 4) return 0;
  std::uint32_t seed1 = 0x7FED7FED;
  std::uint32_t seed2 = 0xEEEEEEEE;
  if (text == nullptr) return seed1;
  const std::uint32_t* row = detail::kCryptTable.words + hashType * 256;
  const unsigned char* map = fold == HashFold::kUpper ? kUpperFold.map : kLowerFold.map;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const std::uint32_t c = map[*p];
    // Same sums as c + seed1 + seed2 + (seed2 << 5) + 3, grouped so that only one addition
    // waits for the new seed1: the loop runs at the speed of that chain.
    const std::uint32_t mixed = c + 3 + seed2 + (seed2 << 5);
    seed1 = row[c] ^ (seed1 + seed2);
    seed2 = mixed + seed1;
  }
  return seed1;
}

}  // namespace core
