// ByteBuffer: a block of bytes with a read position. It is the data area of every loadable
// resource and what the mesh and skeleton readers and the texture decoder read from.
//
// Fields: read position, size (valid bytes; appends go there), capacity (bytes allocated),
// data, grow-to-power-of-two (appends round the new capacity up), external (the bytes belong to
// someone else and are never freed here).
//
// Invariants: read position <= size <= capacity; data is null exactly when capacity is 0.
// Owned blocks come from malloc and go back to free, so a block handed over with adopt() must
// be a malloc block.
//
// Not thread-safe; one owner at a time (a resource hands its buffer to the worker and back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace core {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer& other);
  ByteBuffer& operator=(const ByteBuffer& other);
  ~ByteBuffer();

  // All or nothing: when fewer than n bytes remain nothing is copied, the position stays and
  // the result is false.
  bool read(void* destination, std::uint32_t n);

  // The value of type T at an absolute position, without moving the read position. Past the
  // end: logs "Read Type Error:BufferSize=%d TypeSize=%d,pos=%d" and returns 0.
  template <class T>
  T read(std::uint32_t position) const {
    static_assert(std::is_trivially_copyable<T>::value, "typed reads copy raw bytes");
    if (std::uint64_t(position) + sizeof(T) > size_) {
      logReadTypeError(sizeof(T), position);
      return T(0);
    }
    T value;
    std::memcpy(&value, data_ + position, sizeof(T));
    return value;
  }

  // Appends n bytes at the end. When the capacity is short it becomes size + n (rounded up to a
  // power of two when grow-to-power-of-two is set) in a new block; the buffer then owns its
  // bytes. False, with nothing changed, when the memory cannot be had or the size would pass
  // 32 bits.
  bool append(const void* source, std::uint32_t n);

  // Replaces the bytes with a private copy of all capacity bytes in freshly allocated (and so
  // aligned) memory, freeing the old bytes unless external; afterwards the buffer is not
  // external. False, with nothing changed, when the memory cannot be had.
  bool align();

  // Zeroes all capacity bytes; read position and size 0.
  void clear();

  // Takes over a malloc block of `size` bytes (size and capacity = size, read position 0, not
  // external), freeing what the buffer owned. A null block or size 0 leaves the buffer empty.
  void adopt(void* block, std::uint32_t size);
  // Points at someone else's bytes (size and capacity = size, read position 0, external),
  // freeing what the buffer owned.
  void setExternal(void* bytes, std::uint32_t size);
  // Frees owned bytes (never external ones) and empties the buffer: no data, all counts 0.
  void reset();

  // Makes room for at least n bytes in total (like append's growth, without adding any).
  bool reserve(std::uint32_t n);

  void setGrowToPowerOfTwo(bool on) { grow_pow2_ = on; }
  bool growToPowerOfTwo() const { return grow_pow2_; }
  bool isExternal() const { return external_; }

  const std::uint8_t* data() const { return data_; }
  std::uint8_t* data() { return data_; }
  std::uint32_t size() const { return size_; }
  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t readPos() const { return read_pos_; }
  // Clamped to the size.
  void setReadPos(std::uint32_t position) { read_pos_ = position < size_ ? position : size_; }
  std::uint32_t remaining() const { return size_ - read_pos_; }
  bool eof() const { return read_pos_ >= size_; }

 private:
  void logReadTypeError(std::size_t type_size, std::uint32_t position) const;
  // Moves the bytes to a new block for `needed` bytes, with the tail_n bytes of `tail` (an
  // append's bytes, which may lie in the old block) behind them; size is not changed.
  bool growTo(std::uint64_t needed, const void* tail, std::uint32_t tail_n);
  void freeOwned();

  std::uint32_t read_pos_ = 0;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
  std::uint8_t* data_ = nullptr;
  bool grow_pow2_ = false;
  bool external_ = false;
};

}  // namespace core
