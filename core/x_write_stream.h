// XWriteStream: the write side of the memory streams. Same encoding as XReadStream: values in
// the machine's byte order (little-endian), strings as a u32 byte count and the bytes, no
// terminator.
//
// Virtual operations in slot order: Write(source, count), Write(string). No virtual destructor:
// objects are destroyed through their concrete type.
#pragma once

#include <cstdint>
#include <string>

namespace core {

class XWriteStream {
 public:
  // Writes `count` bytes; returns how many were written.
  virtual std::uint32_t Write(const void* source, std::uint32_t count) = 0;

  // The u32 length, then the characters. Returns length + 4.
  virtual std::uint32_t Write(const std::string& text);

  XWriteStream& operator<<(int value);
  XWriteStream& operator<<(unsigned int value);
  XWriteStream& operator<<(float value);
  XWriteStream& operator<<(unsigned short value);
  XWriteStream& operator<<(const std::string& value);

 protected:
  XWriteStream() = default;
  XWriteStream(const XWriteStream&) = default;
  XWriteStream& operator=(const XWriteStream&) = default;
  ~XWriteStream() = default;
};

}  // namespace core
