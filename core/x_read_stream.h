// XReadStream: the read side of the memory streams the binary loaders parse files with.
//
// Values are copied byte-wise in the machine's byte order (little-endian on every target), so
// unaligned positions are fine. A string is a u32 byte count followed by that many bytes, no
// terminator.
//
// Virtual operations in slot order: Read(destination, count), Read(string). There is no virtual
// destructor: objects are destroyed through their concrete type.
#pragma once

#include <cstdint>
#include <string>

namespace core {

class XReadStream {
 public:
  // Copies up to `count` bytes to `destination`; returns how many were copied.
  virtual std::uint32_t Read(void* destination, std::uint32_t count) = 0;

  // Reads a u32 length L, then up to L bytes into `out` (the n bytes actually there). Returns
  // the bytes consumed: n + 4, or 4 when L is 0 or the length itself cannot be read (end of
  // data counts as length 0, and `out` is then empty).
  virtual std::uint32_t Read(std::string& out);

  // A short read fills only the first bytes of the value and leaves the rest as it was.
  XReadStream& operator>>(int& value);
  XReadStream& operator>>(unsigned int& value);
  XReadStream& operator>>(float& value);
  XReadStream& operator>>(unsigned short& value);
  XReadStream& operator>>(std::string& value);

 protected:
  XReadStream() = default;
  XReadStream(const XReadStream&) = default;
  XReadStream& operator=(const XReadStream&) = default;
  ~XReadStream() = default;

 private:
  // Appends up to `length` bytes to `out` in pieces, stopping at the first short read.
  // OUT: total (bytes appended). May throw std::bad_alloc; Read(string) catches it.
  void readPieces(std::string& out, std::uint32_t length, std::uint32_t& total);
};

}  // namespace core
