// XMemFileReadOnly: a read stream over a caller's buffer. It never owns the bytes; the buffer
// must outlive the view. The terrain and map loaders read every map file through it.
//
// State: base (start, null when empty), current (position), size (valid bytes). Invariant:
// base <= current <= base + size whenever base is set.
//
// Virtual operations after the two of XReadStream: SeektoBegin, Seek, SeektoEnd, GetFileSize,
// GetCurrentPos, then the destructor (virtual here because XMemFile, which owns its buffer,
// derives from this view).
#pragma once

#include <cstdint>

#include "core/x_read_stream.h"

namespace core {

class XMemFileReadOnly : public XReadStream {
 public:
  XMemFileReadOnly() = default;
  XMemFileReadOnly(const void* buffer, std::uint32_t size) { SetBufferInfo(buffer, size); }

  using XReadStream::Read;
  // No buffer: 0. Otherwise min(count, size - position) bytes, and the position advances.
  std::uint32_t Read(void* destination, std::uint32_t count) override;

  virtual bool SeektoBegin();
  // position > size: false and the position stays; else true (position == size is allowed).
  virtual bool Seek(std::uint32_t position);
  virtual bool SeektoEnd();
  virtual std::uint32_t GetFileSize() const { return size_; }
  virtual std::uint32_t GetCurrentPos() const {
    return static_cast<std::uint32_t>(current_ - base_);
  }
  virtual ~XMemFileReadOnly() = default;

  void SetBufferInfo(const void* buffer, std::uint32_t size);
  const std::uint8_t* GetData() const { return base_; }

 protected:
  std::uint8_t* base_ = nullptr;
  std::uint8_t* current_ = nullptr;
  std::uint32_t size_ = 0;
};

}  // namespace core
