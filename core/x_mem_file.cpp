/*
 * Keeps the file in one malloc block that realloc may move. Pointers into it, the position
 * included, are therefore turned into offsets before growth and rebuilt from the new base.
 */
#include "core/x_mem_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace core {

XMemFile::~XMemFile() { std::free(base_); }

void XMemFile::Reset() {
  current_ = base_;
  size_ = 0;
}

bool XMemFile::AllocMemory(std::uint32_t n) {
  if (n <= capacity_) return true;
  const std::uint32_t position = GetCurrentPos();
  void* block = base_ == nullptr ? std::malloc(n) : std::realloc(base_, n);
  if (block == nullptr) return false;
  base_ = static_cast<std::uint8_t*>(block);
  current_ = base_ + position;
  capacity_ = n;
  return true;
}

std::uint32_t XMemFile::Write(const void* source, std::uint32_t count) {
  if (count == 0) return 0;
  const std::uint32_t position = GetCurrentPos();
  const std::uint8_t* from = static_cast<const std::uint8_t*>(source);
  // Position never passes capacity, so this cannot wrap. At position 10 of 16, writing 10 bytes
  // finds room for 6 and grows to 20.
  if (capacity_ - position < count) {
    if (count > UINT32_MAX - position) return 0;
    // Bytes taken from this file's own buffer must be found again after it moves.
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(from);
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(base_);
    const bool own = base_ != nullptr && at >= begin && at - begin < capacity_;
    const std::uintptr_t offset = own ? at - begin : 0;
    if (!AllocMemory(position + count)) return 0;
    if (own) from = base_ + offset;
  }
  // The source may overlap the target inside this same buffer, which memcpy does not allow.
  std::memmove(current_, from, count);
  current_ += count;
  // Overwriting earlier bytes leaves the size alone.
  if (GetCurrentPos() > size_) size_ = GetCurrentPos();
  return count;
}

}  // namespace core
