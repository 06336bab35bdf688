/*
 * Computes MD5 digests piece by piece and converts them to and from hexadecimal text. A context
 * goes through MD5Init, any number of MD5Update calls and one MD5Final; it carries the running
 * state, the message length in bits and up to 63 bytes waiting for a full block. The buffer and
 * stream helpers drive that sequence themselves and give an all-zero digest when asked for zero
 * bytes, unlike standard MD5. Hex output is upper case, while parsing takes either case.
 */
#include "update/md5.h"

#include <cstring>
#include <istream>
#include <ostream>

namespace update {
namespace {

// c must lie in 1..31, as a count of 0 would shift by 32, which is undefined; the steps below use
// 4 to 23.
inline std::uint32_t rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// Picks the bit of y where x is 1 and of z where x is 0, with one operation fewer than (x & y) |
// (~x & z). MD5_G does the same with z as the selector.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to three statements and evaluates a several times, so it has to stand alone as a
// statement with plain variables as arguments.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  (a) += f((b), (c), (d)) + (x) + (t);   \
  (a) = rotl((a), (s));                  \
  (a) += (b)

// Processes whole 64-byte blocks straight from the input.
void transformBlocks(std::uint32_t state[4], const unsigned char* p, std::size_t blocks) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks; --blocks, p += 64) {
    std::uint32_t x[16];
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Copying avoids unaligned word reads, since p may point anywhere in the caller's data. MD5
    // words are little-endian, so this byte order needs no conversion.
    std::memcpy(x, p, 64);
#else
    for (int i = 0; i < 16; ++i) {
      x[i] = std::uint32_t(p[4 * i]) | (std::uint32_t(p[4 * i + 1]) << 8) |
             (std::uint32_t(p[4 * i + 2]) << 16) | (std::uint32_t(p[4 * i + 3]) << 24);
    }
#endif
    // Each block's result is added to the state it started from, so that state is saved before the
    // rounds change it.
    const std::uint32_t sa = a, sb = b, sc = c, sd = d;

    // The first round takes the words in order. The variables shift one place per step, so every
    // fourth step updates a again.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    // Word indexes advance by 5 modulo 16, starting at 1: 1, 6, 11, 0 and so on.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    // Word indexes advance by 3 modulo 16, starting at 5: 5, 8, 11, 14, 1.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    // Word indexes advance by 7 modulo 16, starting at 0: 0, 7, 14, 5.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    a += sa;
    b += sb;
    c += sc;
    d += sd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

const char kHexUpper[] = "0123456789ABCDEF";

}  // namespace

void MD5Init(MD5_CTX* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->count[0] = ctx->count[1] = 0;
  std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void MD5Update(MD5_CTX* ctx, const void* input, std::size_t len) {
  const unsigned char* in = static_cast<const unsigned char*>(input);
  // The count is in bits, so shifting by 3 gives bytes, and the low six bits of that are the bytes
  // pending in the buffer.
  const std::size_t have = (ctx->count[0] >> 3) & 0x3F;
  const std::uint64_t bits =
      (std::uint64_t(ctx->count[1]) << 32 | ctx->count[0]) + (std::uint64_t(len) << 3);
  ctx->count[0] = static_cast<std::uint32_t>(bits);
  ctx->count[1] = static_cast<std::uint32_t>(bits >> 32);

  std::size_t i = 0;
  const std::size_t need = 64 - have;
  // With 10 bytes pending and 200 arriving, need is 54: that completes one block, (200 - 54) / 64
  // = 2 more are hashed in place, and the last 18 bytes are kept in the buffer.
  if (len >= need) {
    if (have) {
      std::memcpy(ctx->buffer + have, in, need);
      transformBlocks(ctx->state, ctx->buffer, 1);
      i = need;
    }
    const std::size_t blocks = (len - i) / 64;
    transformBlocks(ctx->state, in + i, blocks);
    i += blocks * 64;
    std::memcpy(ctx->buffer, in + i, len - i);
  } else {
    std::memcpy(ctx->buffer + have, in, len);
  }
}

void MD5Final(unsigned char digest[16], MD5_CTX* ctx) {
  unsigned char bits[8];
  // The length is captured before padding, because the MD5Update calls below advance the count.
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<unsigned char>(ctx->count[0] >> (8 * i));
    bits[4 + i] = static_cast<unsigned char>(ctx->count[1] >> (8 * i));
  }
  static const unsigned char kPadding[64] = {0x80};
  const std::size_t have = (ctx->count[0] >> 3) & 0x3F;
  // Pads to 56 bytes modulo 64 so that the 8 length bytes end a block exactly. 10 pending bytes
  // take 46 of padding; 60 take 60, spilling into a second block. At 56 pending the full 64 bytes
  // of kPadding are used.
  MD5Update(ctx, kPadding, have < 56 ? 56 - have : 120 - have);
  MD5Update(ctx, bits, 8);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      digest[4 * i + j] = static_cast<unsigned char>(ctx->state[i] >> (8 * j));
    }
  }
  // The wiped context needs MD5Init before it can be used again.
  std::memset(ctx, 0, sizeof *ctx);
}

std::size_t MD5_buffer(unsigned char digest[16], const void* data, std::size_t len) {
  std::memset(digest, 0, 16);
  // Returning here leaves the digest all zero and never touches data.
  if (len == 0) return 0;
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, data, len);
  MD5Final(digest, &ctx);
  return len;
}

std::size_t MD5_stream(unsigned char digest[16], std::istream& stream, std::size_t offset,
                       std::size_t length) {
  std::memset(digest, 0, 16);
  if (length == 0) return 0;
  MD5_CTX ctx;
  MD5Init(&ctx);
  stream.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
  std::size_t total = 0;
  char chunk[1024];
  while (total < length && stream) {
    // The last chunk is cut to what remains, so nothing past offset + length is read.
    const std::size_t want = length - total < sizeof chunk ? length - total : sizeof chunk;
    stream.read(chunk, static_cast<std::streamsize>(want));
    const std::size_t got = static_cast<std::size_t>(stream.gcount());
    MD5Update(&ctx, chunk, got);
    total += got;
    if (got < want) break;
  }
  MD5Final(digest, &ctx);
  // Reading up to the end sets the stream's error flags; clearing them lets the caller go on using
  // it. The returned total shows whether fewer than length bytes were hashed.
  stream.clear();
  return total;
}

void MD52String(std::string& out, const unsigned char digest[16]) {
  out.resize(32);
  for (int i = 0; i < 16; ++i) {
    // The high half comes first: 0x3F becomes "3F".
    out[2 * i] = kHexUpper[digest[i] >> 4];
    out[2 * i + 1] = kHexUpper[digest[i] & 0x0F];
  }
}

std::string MD52String(const unsigned char digest[16]) {
  std::string s;
  MD52String(s, digest);
  return s;
}

int hex_char_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

bool String2MD5(unsigned char digest[16], const std::string& text) {
  if (text.size() != 32) return false;
  // Parsing into a local array leaves the caller's digest untouched when a later character is
  // invalid.
  unsigned char parsed[16];
  for (int i = 0; i < 16; ++i) {
    const int hi = hex_char_value(text[2 * i]);
    const int lo = hex_char_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    parsed[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  std::memcpy(digest, parsed, 16);
  return true;
}

std::ostream& operator<<(std::ostream& os, const MD5Digest& digest) {
  return os << MD52String(digest.bytes);
}

std::istream& operator>>(std::istream& is, MD5Digest& digest) {
  std::string word;
  if (!(is >> word)) return is;
  // A shorter word is filled with NUL characters, which String2MD5 rejects, so the stream gets
  // failbit; a longer one is cut to its first 32 characters.
  word.resize(32);
  if (!String2MD5(digest.bytes, word)) is.setstate(std::ios::failbit);
  return is;
}

}  // namespace update
