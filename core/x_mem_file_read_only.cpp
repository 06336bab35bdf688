#include "core/x_mem_file_read_only.h"

#include <cstring>

namespace core {

std::uint32_t XMemFileReadOnly::Read(void* destination, std::uint32_t count) {
  if (base_ == nullptr) return 0;
  const std::uint32_t left = size_ - GetCurrentPos();
  const std::uint32_t n = count < left ? count : left;
  if (n != 0) std::memcpy(destination, current_, n);
  current_ += n;
  return n;
}

bool XMemFileReadOnly::SeektoBegin() {
  current_ = base_;
  return true;
}

bool XMemFileReadOnly::Seek(std::uint32_t position) {
  if (position > size_) return false;
  current_ = base_ + position;
  return true;
}

bool XMemFileReadOnly::SeektoEnd() {
  current_ = base_ + size_;
  return true;
}

void XMemFileReadOnly::SetBufferInfo(const void* buffer, std::uint32_t size) {
  // The view only reads; the pointer is kept writable for XMemFile, which owns its buffer.
  base_ = static_cast<std::uint8_t*>(const_cast<void*>(buffer));
  current_ = base_;
  // A null buffer holds nothing, whatever size came with it.
  size_ = buffer != nullptr ? size : 0;
}

}  // namespace core
