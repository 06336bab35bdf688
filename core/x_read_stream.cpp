#include "core/x_read_stream.h"

#include <algorithm>
#include <exception>

namespace core {

namespace {
// The length prefix comes from the file: the text is read in pieces of this size so that a
// forged prefix costs no more memory than the bytes that are really there.
constexpr std::uint32_t kStringChunk = 64 * 1024;
}  // namespace

std::uint32_t XReadStream::Read(std::string& out) {
  std::uint32_t length = 0;
  if (Read(&length, sizeof length) != sizeof length) length = 0;
  out.clear();
  if (length == 0) return 4;

  std::uint32_t total = 0;
  try {
    readPieces(out, length, total);
  } catch (const std::exception&) {
    // The text cannot be held: answered like a string that could not be had at all.
    out.clear();
    out.shrink_to_fit();
    return 4;
  }
  return total + 4;
}

void XReadStream::readPieces(std::string& out, std::uint32_t length, std::uint32_t& total) {
  while (total < length) {
    const std::uint32_t want = std::min<std::uint32_t>(length - total, kStringChunk);
    const std::size_t at = out.size();
    out.resize(at + want);
    const std::uint32_t got = Read(&out[at], want);
    out.resize(at + got);
    total += got;
    if (got < want) break;
  }
}

XReadStream& XReadStream::operator>>(int& value) {
  Read(&value, sizeof value);
  return *this;
}

XReadStream& XReadStream::operator>>(unsigned int& value) {
  Read(&value, sizeof value);
  return *this;
}

XReadStream& XReadStream::operator>>(float& value) {
  Read(&value, sizeof value);
  return *this;
}

XReadStream& XReadStream::operator>>(unsigned short& value) {
  Read(&value, sizeof value);
  return *this;
}

XReadStream& XReadStream::operator>>(std::string& value) {
  Read(value);
  return *this;
}

}  // namespace core
