// MD5 (RFC 1321) of memory blocks, streams and files, and the 32-digit text form used by the
// pack version files and the package databases' file_md5 column.
//
// Zero-length rule: MD5_buffer and MD5_stream clear the digest and return at once when asked
// for 0 bytes, so an empty input yields sixteen zero bytes (text "000...0"), not the MD5 of the
// empty message. Version files written by the tools rely on this for empty files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace update {

struct MD5_CTX {
  std::uint32_t state[4];    // A, B, C, D
  std::uint32_t count[2];    // message length in bits, low word first
  unsigned char buffer[64];  // pending input of the current block
};

void MD5Init(MD5_CTX* ctx);
void MD5Update(MD5_CTX* ctx, const void* input, std::size_t len);
// Writes the digest and clears the context.
void MD5Final(unsigned char digest[16], MD5_CTX* ctx);

// Digest of a memory block; returns len.
std::size_t MD5_buffer(unsigned char digest[16], const void* data, std::size_t len);
// Digest of `length` bytes of a stream from `offset`, read in chunks of at most 1024 bytes and
// stopping at the first short read. Returns the number of bytes hashed; the stream's error
// state is cleared afterwards.
std::size_t MD5_stream(unsigned char digest[16], std::istream& stream, std::size_t offset,
                       std::size_t length);

// 32 upper-case hexadecimal digits.
void MD52String(std::string& out, const unsigned char digest[16]);
std::string MD52String(const unsigned char digest[16]);
// Parses exactly 32 hexadecimal digits (either case). Any other text (longer, shorter, or with
// a non-hex character) leaves the digest untouched and returns false.
bool String2MD5(unsigned char digest[16], const std::string& text);
// 0..15 for '0'-'9', 'a'-'f', 'A'-'F'; -1 otherwise.
int hex_char_value(char ch);

// A digest as a value, for the stream operators: written as its 32-digit text, read from one
// whitespace-delimited word (a word that is not 32 hex digits sets failbit).
struct MD5Digest {
  unsigned char bytes[16] = {};
};
std::ostream& operator<<(std::ostream& os, const MD5Digest& digest);
std::istream& operator>>(std::istream& is, MD5Digest& digest);

}  // namespace update
