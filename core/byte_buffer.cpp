/*
 * Manages one malloc block, or borrowed external bytes, behind a read position, a size and a
 * capacity. Appends and reservations that outgrow the capacity go through growTo, which allocates
 * and copies first and changes the fields only once that has worked. Growing or aligning a
 * borrowed buffer therefore turns it into an owner of its own copy. freeOwned drops the data and
 * capacity but leaves size, read position and the external flag for its callers to set.
 */
#include "core/byte_buffer.h"

#include <cstdlib>

#include "engine/base/log.h"

namespace core {

// A copy of an external buffer shares the same bytes, while an owned block is duplicated over its
// whole capacity. Growth rounding is not inherited.
ByteBuffer::ByteBuffer(const ByteBuffer& other)
    : read_pos_(other.read_pos_),
      size_(other.size_),
      capacity_(other.capacity_),
      data_(other.data_),
      grow_pow2_(false),
      external_(other.external_) {
  if (!external_ && capacity_ != 0) {
    data_ = static_cast<std::uint8_t*>(std::malloc(capacity_));
    if (data_ == nullptr) {
      engine::log("ByteBuffer copy: cannot allocate %u bytes", capacity_);
      read_pos_ = size_ = capacity_ = 0;
      return;
    }
    std::memcpy(data_, other.data_, capacity_);
  }
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  if (this == &other) return *this;
  // If this copy runs out of memory it comes out empty, and so does the assigned buffer: its old
  // bytes are freed either way.
  ByteBuffer copy(other);
  freeOwned();
  read_pos_ = copy.read_pos_;
  size_ = copy.size_;
  capacity_ = copy.capacity_;
  data_ = copy.data_;
  external_ = copy.external_;
  grow_pow2_ = false;
  // The copy's block now belongs to this buffer.
  copy.data_ = nullptr;
  copy.capacity_ = copy.size_ = copy.read_pos_ = 0;
  return *this;
}

ByteBuffer::~ByteBuffer() { freeOwned(); }

void ByteBuffer::freeOwned() {
  if (!external_) std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
}

void ByteBuffer::logReadTypeError(std::size_t type_size, std::uint32_t position) const {
  engine::log("Read Type Error:BufferSize=%d TypeSize=%d,pos=%d", static_cast<int>(size_),
              static_cast<int>(type_size), static_cast<int>(position));
}

bool ByteBuffer::read(void* destination, std::uint32_t n) {
  // The sum is taken in 64 bits: position 8 plus n = 4294967292 would wrap to 4 in 32 bits and
  // pass the check.
  if (std::uint64_t(read_pos_) + n > size_) return false;
  if (n != 0) std::memcpy(destination, data_ + read_pos_, n);
  read_pos_ += n;
  return true;
}

bool ByteBuffer::growTo(std::uint64_t needed, const void* tail, std::uint32_t tail_n) {
  if (needed > UINT32_MAX) return false;
  std::uint64_t new_capacity = needed;
  if (grow_pow2_) {
    // For example, 100 needed bytes give a capacity of 128.
    std::uint64_t p = 1;
    while (p < needed) p <<= 1;
    // 2^32 itself does not fit in the 32-bit capacity; keep the exact size then.
    new_capacity = p <= UINT32_MAX ? p : needed;
  }
  std::uint8_t* block = static_cast<std::uint8_t*>(std::malloc(new_capacity));
  if (block == nullptr) return false;
  if (size_ != 0) std::memcpy(block, data_, size_);
  // The appended bytes may lie inside the old block: they are copied before it is freed.
  if (tail_n != 0) std::memcpy(block + size_, tail, tail_n);
  if (!external_) std::free(data_);
  data_ = block;
  capacity_ = static_cast<std::uint32_t>(new_capacity);
  external_ = false;
  return true;
}

bool ByteBuffer::append(const void* source, std::uint32_t n) {
  const std::uint64_t needed = std::uint64_t(size_) + n;
  if (capacity_ < needed) {
    if (!growTo(needed, source, n)) {
      engine::log("ByteBuffer append: cannot grow from %u to %llu bytes", capacity_,
                  static_cast<unsigned long long>(needed));
      return false;
    }
  } else if (n != 0) {
    // The source may overlap the destination inside this same block, which memcpy does not allow.
    std::memmove(data_ + size_, source, n);
  }
  size_ += n;
  return true;
}

bool ByteBuffer::reserve(std::uint32_t n) {
  if (capacity_ >= n) return true;
  return growTo(n, nullptr, 0);
}

bool ByteBuffer::align() {
  // With nothing to copy, malloc(0) is avoided, since it may return null and look like a failure.
  if (capacity_ == 0) {
    external_ = false;
    return true;
  }
  std::uint8_t* block = static_cast<std::uint8_t*>(std::malloc(capacity_));
  if (block == nullptr) return false;
  std::memcpy(block, data_, capacity_);
  if (!external_) std::free(data_);
  data_ = block;
  external_ = false;
  return true;
}

void ByteBuffer::clear() {
  if (capacity_ != 0) std::memset(data_, 0, capacity_);
  read_pos_ = 0;
  size_ = 0;
}

void ByteBuffer::adopt(void* block, std::uint32_t size) {
  // The old block goes first, so the block passed in must not be the one this buffer already owns.
  freeOwned();
  external_ = false;
  read_pos_ = 0;
  if (block == nullptr || size == 0) {
    // Ownership has already passed here, so a block with size 0 is freed.
    std::free(block);
    size_ = 0;
    return;
  }
  data_ = static_cast<std::uint8_t*>(block);
  size_ = capacity_ = size;
}

void ByteBuffer::setExternal(void* bytes, std::uint32_t size) {
  // Must run before the external flag changes, because the flag still describes the old bytes.
  freeOwned();
  read_pos_ = 0;
  if (bytes == nullptr || size == 0) {
    external_ = false;
    size_ = 0;
    return;
  }
  data_ = static_cast<std::uint8_t*>(bytes);
  size_ = capacity_ = size;
  external_ = true;
}

void ByteBuffer::reset() {
  freeOwned();
  external_ = false;
  read_pos_ = 0;
  size_ = 0;
}

}  // namespace core
