// Data: an owned block of bytes (the engine's byte-buffer object). Movable, copyable.
// The bytes may carry one hidden zero byte after the end (terminate reads); it is not counted
// in getSize().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class Data {
 public:
  Data() = default;
  Data(const void* bytes, std::size_t size) { copy(bytes, size); }

  static Data fromString(const std::string& s) { return Data(s.data(), s.size()); }

  const std::uint8_t* getBytes() const { return size_ ? bytes_.data() : nullptr; }
  std::uint8_t* getBytes() { return size_ ? bytes_.data() : nullptr; }
  std::size_t getSize() const { return size_; }
  bool isNull() const { return size_ == 0; }
  std::size_t capacity() const { return bytes_.size(); }

  void copy(const void* bytes, std::size_t size) {
    bytes_.assign(static_cast<const std::uint8_t*>(bytes),
                  static_cast<const std::uint8_t*>(bytes) + size);
    size_ = size;
  }
  // Takes the buffer over; `size` counts the meaningful bytes (the vector may be longer,
  // e.g. by a terminating zero).
  void adopt(std::vector<std::uint8_t>&& buffer, std::size_t size) {
    bytes_ = std::move(buffer);
    size_ = size <= bytes_.size() ? size : bytes_.size();
  }
  // Changes the meaningful size; grows the buffer when needed (new bytes are zero).
  void resize(std::size_t size) {
    if (size > bytes_.size()) bytes_.resize(size);
    size_ = size;
  }
  void clear() {
    bytes_.clear();
    size_ = 0;
  }
  std::string toString() const {
    return std::string(reinterpret_cast<const char*>(bytes_.data()), size_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t size_ = 0;
};

}  // namespace engine
