// FMallocBinned: a binned small-block allocator. Blocks of up to kMaxPooledSize bytes come from
// per-size pools carved out of pages taken from the operating system; larger blocks (and
// alignments above kMaxPooledAlignment) get mappings of their own.
//
// Page layout (every pool page, and the first page of every large mapping):
//
//   page start (page-size aligned)
//   +--------------------+-----------+-----------+-----+-----------+-------+
//   | PageHeader (64 B)  | block 0   | block 1   | ... | block n-1 | waste |
//   +--------------------+-----------+-----------+-----+-----------+-------+
//
// so a block's page, and with it its size class, is its address rounded down to the page size:
// Free and Realloc need no size from the caller. Every mapping therefore starts at a multiple
// of the page size, also when that is larger than the system's page (such mappings are made
// larger and cut to an aligned start). Size classes are every multiple of 8 up to 512.
//
// Invariants:
//   1. a pool page is on its pool's partial list exactly when used < capacity;
//   2. a page's blocks are either handed out (counted in used), on its free list, or at or
//      above its bump pointer (never used yet);
//   3. an empty page goes back to the spare list, except the last partial page of its pool,
//      which stays so that one block allocated and freed in a loop does not move pages;
//   4. pages are reserved in chunks and never unmapped; spares beyond kMaxWarmSpares have their
//      memory handed back to the system (madvise), keeping the address range.
//
// The address limit caps the bytes this allocator maps; past it, allocation fails with null.
// Not thread-safe: one thread (the script thread) uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "core/memory/fmalloc.h"

namespace core {

class FMallocBinned final : public FMalloc {
 public:
  static constexpr std::size_t kMaxPooledSize = 512;
  static constexpr std::uint32_t kMaxPooledAlignment = 64;

  struct Stats {
    std::size_t small_blocks = 0;    // pool blocks handed out
    std::size_t pool_pages = 0;      // pages serving a pool
    std::size_t spare_pages = 0;     // empty pages kept for reuse
    std::size_t large_blocks = 0;    // blocks with a mapping of their own
    std::uint64_t mapped_bytes = 0;  // everything taken from the system
  };

  FMallocBinned(std::uint32_t page_size, std::uint64_t address_limit);
  ~FMallocBinned() override;
  FMallocBinned(const FMallocBinned&) = delete;
  FMallocBinned& operator=(const FMallocBinned&) = delete;

  void* Malloc(std::size_t size, std::uint32_t alignment) override;
  void* Realloc(void* block, std::size_t size, std::uint32_t alignment) override;
  void Free(void* block) override;

  // Usable bytes of a block of this allocator (its size class, or its mapping's room).
  std::size_t GetAllocationSize(const void* block) const;
  // Whether the block lies in memory this allocator mapped.
  bool Owns(const void* block) const;
  Stats GetStats() const;
  std::uint32_t PageSize() const { return page_size_; }
  std::uint64_t AddressLimit() const { return address_limit_; }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  struct PageHeader;
  struct Pool {
    PageHeader* partial = nullptr;  // pages with room, most recently freed-into first
    std::uint32_t block_size = 0;
    std::uint32_t capacity = 0;  // blocks per page
  };

  static constexpr std::size_t kHeaderSize = 64;
  static constexpr std::size_t kClassCount = kMaxPooledSize / 8;
  static constexpr std::uint32_t kLargeClass = 0xFFFFFFFFu;
  static constexpr std::size_t kChunkPages = 64;
  static constexpr std::size_t kMaxWarmSpares = 1024;

  PageHeader* PageOf(const void* block) const {
    return reinterpret_cast<PageHeader*>(reinterpret_cast<std::uintptr_t>(block) & page_mask_);
  }
  void* MallocSlow(Pool& pool, std::uint32_t class_index);
  void* MallocLarge(std::size_t size, std::uint32_t alignment);
  void FreeLarge(PageHeader* page);
  void ReleasePage(Pool& pool, PageHeader* page);
  PageHeader* TakeSparePage();
  bool ReserveChunk();

  std::uint32_t page_size_;
  std::uintptr_t page_mask_;
  std::uint64_t address_limit_;
  Pool pools_[kClassCount];
  std::vector<PageHeader*> spares_;  // empty pages; those past kMaxWarmSpares are cold
  std::size_t small_blocks_ = 0;
  std::size_t pool_pages_ = 0;
  std::size_t large_blocks_ = 0;
  std::uint64_t mapped_bytes_ = 0;
  // Start -> length of every mapping (chunks and large blocks), for Owns.
  std::map<std::uintptr_t, std::size_t> regions_;
};

}  // namespace core
