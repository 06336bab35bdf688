#include "update/crypto_tool.h"

#include <cstring>

#include "update/crypt_table.h"

namespace update {
namespace {

static_assert(sizeof(unsigned int) == 4, "the cipher works on 32-bit words");

constexpr std::uint32_t kCipherRow = 0x400;

inline std::uint32_t loadLE(const unsigned char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap32(w);
#endif
  return w;
}

inline void storeLE(unsigned char* p, std::uint32_t w) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap32(w);
#endif
  std::memcpy(p, &w, 4);
}

// ASCII upper fold; identical to toupper in the "C" locale for bytes below 0x80, and
// independent of whatever locale the host process sets.
inline std::uint32_t upperFold(unsigned char b) {
  return (b >= 'a' && b <= 'z') ? b - ('a' - 'A') : b;
}

}  // namespace

const unsigned int* CryptoTool::GetCryptTable() { return detail::kCryptTable.words; }

unsigned int CryptoTool::HashString(unsigned int hashType, const char* text) {
  if (hashType > 4) return 0;
  std::uint32_t seed1 = 0x7FED7FED;
  std::uint32_t seed2 = 0xEEEEEEEE;
  if (text == nullptr) return seed1;
  const std::uint32_t* row = detail::kCryptTable.words + hashType * 256;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const std::uint32_t c = upperFold(*p);
    // Same sums as c + seed1 + seed2 + (seed2 << 5) + 3, grouped so that only one addition
    // waits for the new seed1: the loop runs at the speed of that chain.
    const std::uint32_t mixed = c + 3 + seed2 + (seed2 << 5);
    seed1 = row[c] ^ (seed1 + seed2);
    seed2 = mixed + seed1;
  }
  return seed1;
}

void CryptoTool::EncryptDataAsWow(void* data, unsigned int size, unsigned int key) {
  const std::uint32_t* table = detail::kCryptTable.words + kCipherRow;
  unsigned char* p = static_cast<unsigned char*>(data);
  std::uint32_t k1 = key;
  std::uint32_t k2 = 0xEEEEEEEE;
  for (unsigned int n = size / 4; n; --n, p += 4) {
    const std::uint32_t plain = loadLE(p);
    k2 += table[k1 & 0xFF];
    storeLE(p, plain ^ (k1 + k2));
    k1 = ((~k1 << 21) + 0x11111111) | (k1 >> 11);
    k2 = plain + k2 + (k2 << 5) + 3;
  }
}

void CryptoTool::DecryptDataAsWow(void* data, unsigned int size, unsigned int key) {
  const std::uint32_t* table = detail::kCryptTable.words + kCipherRow;
  unsigned char* p = static_cast<unsigned char*>(data);
  std::uint32_t k1 = key;
  std::uint32_t k2 = 0xEEEEEEEE;
  for (unsigned int n = size / 4; n; --n, p += 4) {
    k2 += table[k1 & 0xFF];
    const std::uint32_t plain = loadLE(p) ^ (k1 + k2);
    storeLE(p, plain);
    k1 = ((~k1 << 21) + 0x11111111) | (k1 >> 11);
    k2 = plain + k2 + (k2 << 5) + 3;
  }
}

}  // namespace update
