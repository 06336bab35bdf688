/*
 * Each value goes out as its raw bytes through the virtual Write(source, count), the one function
 * a derived stream has to supply. The operators return the stream so that calls can be chained.
 */
#include "core/x_write_stream.h"

namespace core {

std::uint32_t XWriteStream::Write(const std::string& text) {
  const std::uint32_t length = static_cast<std::uint32_t>(text.size());
  Write(&length, sizeof length);
  Write(text.data(), length);
  // The 4 is the prefix: "abc" gives 7, an empty string 4.
  return length + 4;
}

XWriteStream& XWriteStream::operator<<(int value) {
  Write(&value, sizeof value);
  return *this;
}

XWriteStream& XWriteStream::operator<<(unsigned int value) {
  Write(&value, sizeof value);
  return *this;
}

XWriteStream& XWriteStream::operator<<(float value) {
  Write(&value, sizeof value);
  return *this;
}

XWriteStream& XWriteStream::operator<<(unsigned short value) {
  Write(&value, sizeof value);
  return *this;
}

XWriteStream& XWriteStream::operator<<(const std::string& value) {
  Write(value);
  return *this;
}

}  // namespace core
