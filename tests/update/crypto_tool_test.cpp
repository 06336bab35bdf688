/*
 * Checks the in-place cipher of CryptoTool with a short round trip, with inputs too small to hold
 * a word, and against a model that works on an array of words. The model takes its table from
 * CryptoTool itself, so the comparison covers the key schedule and byte order but not the table's
 * contents. Random inputs come from a fixed seed, which makes a failure repeatable.
 */
#include "update/crypto_tool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using update::CryptoTool;

// The block cipher written from its description over an array of words, to check the byte
// handling (little-endian words, untouched tail) of the in-place version.
std::vector<std::uint32_t> referenceEncrypt(std::vector<std::uint32_t> words, std::uint32_t key) {
  const unsigned* table = CryptoTool::GetCryptTable();
  std::uint32_t k1 = key, k2 = 0xEEEEEEEE;
  for (auto& w : words) {
    k2 += table[0x400 + (k1 & 0xFF)];
    // Kept because the next line overwrites w, while k2 must advance with the plain word; through
    // k2 each cipher word depends on the plain words before it.
    const std::uint32_t plain = w;
    w = plain ^ (k1 + k2);
    k1 = ((~k1 << 21) + 0x11111111) | (k1 >> 11);
    k2 = plain + k2 + (k2 << 5) + 3;
  }
  return words;
}

TEST(CryptoTool, SevenBytesRoundTripWithTheTailUntouched) {
  unsigned char buf[7] = {1, 2, 3, 4, 0xA5, 0x5A, 0xFF};
  const unsigned char orig[7] = {1, 2, 3, 4, 0xA5, 0x5A, 0xFF};
  CryptoTool::EncryptDataAsWow(buf, 7, 0x12345678);
  EXPECT_NE(0, std::memcmp(buf, orig, 4));
  EXPECT_EQ(0, std::memcmp(buf + 4, orig + 4, 3));
  CryptoTool::DecryptDataAsWow(buf, 7, 0x12345678);
  EXPECT_EQ(0, std::memcmp(buf, orig, 7));
}

TEST(CryptoTool, BuffersShorterThanAWordAreUnchanged) {
  for (unsigned n = 0; n < 4; ++n) {
    unsigned char buf[3] = {9, 8, 7};
    CryptoTool::EncryptDataAsWow(buf, n, 0xDEADBEEF);
    CryptoTool::EncryptDataAsWow(buf, n, 0xDEADBEEF);
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(buf[1], 8);
    EXPECT_EQ(buf[2], 7);
  }
}

TEST(CryptoTool, MatchesTheWordCipherOnLittleEndianWords) {
  std::mt19937 rng(7);
  // Sizes 13 and 1027 leave tails of 1 and 3 bytes: 13 / 4 gives 3 words, so byte 12 must come out
  // unchanged.
  for (unsigned size : {4u, 8u, 13u, 64u, 1027u}) {
    std::vector<unsigned char> bytes(size);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    std::vector<std::uint32_t> words(size / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
      // The top byte is widened before its shift because 0x80 or more shifted by 24 does not fit
      // an int.
      words[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                 std::uint32_t(bytes[4 * i + 3]) << 24;
    }
    const std::uint32_t key = rng();
    const auto expected = referenceEncrypt(words, key);
    std::vector<unsigned char> enc = bytes;
    CryptoTool::EncryptDataAsWow(enc.data(), size, key);
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::uint32_t got = enc[4 * i] | enc[4 * i + 1] << 8 | enc[4 * i + 2] << 16 |
                                std::uint32_t(enc[4 * i + 3]) << 24;
      ASSERT_EQ(got, expected[i]) << "size " << size << " word " << i;
    }
    for (unsigned i = size / 4 * 4; i < size; ++i) EXPECT_EQ(enc[i], bytes[i]);
    CryptoTool::DecryptDataAsWow(enc.data(), size, key);
    EXPECT_EQ(enc, bytes);
  }
}

}  // namespace
