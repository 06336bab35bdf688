// XMemFile: a growable, owned memory buffer that is both read and written through the stream
// interfaces. Writes grow the buffer to exactly what they need (no spare room), so a file
// written in many small pieces should reserve with SetCapacity first.
//
// State beyond XMemFileReadOnly: capacity (bytes allocated). Invariants: size <= capacity;
// base is null exactly when capacity is 0; the position never passes size.
#pragma once

#include <cstdint>

#include "core/x_mem_file_read_only.h"
#include "core/x_write_stream.h"

namespace core {

class XMemFile : public XMemFileReadOnly, public XWriteStream {
 public:
  XMemFile() = default;
  ~XMemFile() override;
  XMemFile(const XMemFile&) = delete;
  XMemFile& operator=(const XMemFile&) = delete;

  // Position 0 and size 0; the buffer and its capacity stay.
  void Reset();

  // No buffer yet: allocate n bytes (position 0). n <= capacity: nothing changes. Otherwise
  // reallocate to n bytes keeping the content and the position. False when the memory cannot
  // be had; the buffer, content and position are then as they were.
  bool AllocMemory(std::uint32_t n);
  bool SetCapacity(std::uint32_t n) { return AllocMemory(n); }
  std::uint32_t GetCapacity() const { return capacity_; }

  using XWriteStream::Write;
  // Grows to exactly position + count when the room behind the position is short; copies the
  // bytes at the position, advances it and raises the size to it. Returns count, or 0 when the
  // memory cannot be had or position + count would not fit in 32 bits (nothing is written).
  std::uint32_t Write(const void* source, std::uint32_t count) override;

 private:
  // The file owns its buffer; pointing it at foreign bytes would free them.
  using XMemFileReadOnly::SetBufferInfo;

  std::uint32_t capacity_ = 0;
};

}  // namespace core
