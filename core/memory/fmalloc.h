// FMalloc: the interface of a general allocator (allocate with an alignment, reallocate keeping
// the contents, free). The script heap's small-block allocator implements it.
//
// Alignment rules shared by every implementation: 0 means the default of 8; no alignment below 8
// is used; the size is rounded up to the alignment. Realloc of null allocates, Realloc to 0 frees
// and gives null, Free of null does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

class FMalloc {
 public:
  static constexpr std::uint32_t kDefaultAlignment = 8;

  virtual ~FMalloc() = default;
  virtual void* Malloc(std::size_t size, std::uint32_t alignment) = 0;
  virtual void* Realloc(void* block, std::size_t size, std::uint32_t alignment) = 0;
  virtual void Free(void* block) = 0;
};

}  // namespace core
