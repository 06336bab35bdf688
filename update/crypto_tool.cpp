/*
 * Hashes key strings through the core hash and runs a word-by-word stream cipher over a buffer.
 * Both directions keep two running values, k1 stepped from the key alone and k2 fed with each
 * plain word, so they must stay in step and a buffer has to be processed from its start.
 */
#include "update/crypto_tool.h"

#include <cstring>

#include "core/string_hash.h"
#include "update/crypt_table.h"

namespace update {
namespace {

static_assert(sizeof(unsigned int) == 4, "the cipher works on 32-bit words");

constexpr std::uint32_t kCipherRow = 0x400;

inline std::uint32_t loadLE(const unsigned char* p) {
  std::uint32_t w;
  // memcpy allows a buffer that is not aligned to 4 bytes.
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

}  // namespace

const unsigned int* CryptoTool::GetCryptTable() { return detail::kCryptTable.words; }

unsigned int CryptoTool::HashString(unsigned int hashType, const char* text) {
  return core::hashString(text, hashType, core::HashFold::kUpper);
}

void CryptoTool::EncryptDataAsWow(void* data, unsigned int size, unsigned int key) {
  const std::uint32_t* table = detail::kCryptTable.words + kCipherRow;
  unsigned char* p = static_cast<unsigned char*>(data);
  std::uint32_t k1 = key;
  std::uint32_t k2 = 0xEEEEEEEE;
  for (unsigned int n = size / 4; n; --n, p += 4) {
    // Kept in a local because the store below overwrites it and k2 still needs it.
    const std::uint32_t plain = loadLE(p);
    k2 += table[k1 & 0xFF];
    storeLE(p, plain ^ (k1 + k2));
    // Unsigned arithmetic wraps here: k1 = 0 gives 0xFFE00000 + 0x11111111, which becomes
    // 0x10F11111.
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
    // k2 must already include the table word, as in encryption, or the mask differs.
    const std::uint32_t plain = loadLE(p) ^ (k1 + k2);
    storeLE(p, plain);
    k1 = ((~k1 << 21) + 0x11111111) | (k1 >> 11);
    k2 = plain + k2 + (k2 << 5) + 3;
  }
}

}  // namespace update
