// FMemory: the process-wide entry to the small-block allocator GMalloc.
//
// GMalloc is created once, by CreateAlloc (when the script state is created at start-up), as an
// FMallocBinned with the operating system's page size and an address limit of the physical
// memory size rounded up to a power of two, at most 4 GiB. It lives for the whole process and
// is never destroyed. Main thread only (the thread that runs the scripts): it is not locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory/fmalloc.h"

namespace core {

// The small-block allocator; null until FMemory::CreateAlloc.
extern FMalloc* GMalloc;

class FMemory {
 public:
  // Creates GMalloc (once; later calls keep the existing one).
  static void CreateAlloc();

  // The creation parameters CreateAlloc uses.
  static std::uint32_t PageSize();
  static std::uint64_t AddressLimit();

  // Through GMalloc (created on first use).
  static void* Malloc(std::size_t size, std::uint32_t alignment = 0) {
    if (!GMalloc) CreateAlloc();
    return GMalloc->Malloc(size, alignment);
  }
  static void* Realloc(void* block, std::size_t size, std::uint32_t alignment = 0) {
    if (!GMalloc) CreateAlloc();
    return GMalloc->Realloc(block, size, alignment);
  }
  static void Free(void* block) {
    if (block && GMalloc) GMalloc->Free(block);
  }
};

}  // namespace core
