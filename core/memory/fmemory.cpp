/*
 * Builds the single global allocator from what sysconf reports, falling back to fixed values when
 * a query fails.
 */
#include "core/memory/fmemory.h"

#include <unistd.h>

#include "core/memory/fmalloc_binned.h"

namespace core {

FMalloc* GMalloc = nullptr;

std::uint32_t FMemory::PageSize() {
  long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::uint32_t>(page) : 4096u;
}

std::uint64_t FMemory::AddressLimit() {
  constexpr std::uint64_t kMax = std::uint64_t{1} << 32;  // 4 GiB
  long pages = sysconf(_SC_PHYS_PAGES);
  if (pages <= 0) return kMax;
  std::uint64_t physical = static_cast<std::uint64_t>(pages) * PageSize();
  // Doubling from 1 leaves an exact power of two unchanged: 3 GiB gives 4 GiB, 2 GiB stays 2 GiB.
  std::uint64_t limit = 1;
  while (limit < physical && limit < kMax) limit <<= 1;
  return limit;
}

void FMemory::CreateAlloc() {
  if (!GMalloc) GMalloc = new FMallocBinned(PageSize(), AddressLimit());  // never destroyed
}

}  // namespace core
