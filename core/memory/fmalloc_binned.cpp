#include "core/memory/fmalloc_binned.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cstring>

namespace core {

struct FMallocBinned::PageHeader {
  FreeBlock* free_list;  // freed blocks of this page
  PageHeader* next;      // partial list of the pool
  PageHeader* prev;
  char* bump;            // first never-used block
  std::uint32_t class_index;  // kLargeClass for a large mapping
  std::uint32_t used;
  std::uint32_t capacity;
  std::uint32_t magic;
  std::size_t map_size;  // large mapping: its length
  std::size_t offset;    // large mapping: where the block starts
};

namespace {

constexpr std::uint32_t kPageMagic = 0x52524D42u;  // "RRMB"

// No request above this is served; below it, rounding to any alignment or page cannot wrap.
constexpr std::size_t kMaxRequest = static_cast<std::size_t>(1) << (sizeof(std::size_t) * 8 - 2);

inline std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) & ~(to - 1); }

std::size_t systemPageSize() {
  static const std::size_t size = [] {
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<std::size_t>(n) : static_cast<std::size_t>(4096);
  }();
  return size;
}

// Maps `bytes` starting at a multiple of `align` (a power of two). The system aligns mappings
// to its own page only: for a larger page, `align` more is mapped and the ends cut off, since
// every block finds its page header by rounding its address down to the page size.
void* mapPages(std::size_t bytes, std::size_t align) {
  if (align <= systemPageSize()) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  void* p =
      mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = roundUp(start, align);
  if (aligned > start) munmap(p, aligned - start);
  const std::uintptr_t end = aligned + bytes;
  const std::uintptr_t mapped_end = start + bytes + align;
  if (mapped_end > end) munmap(reinterpret_cast<void*>(end), mapped_end - end);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

FMallocBinned::FMallocBinned(std::uint32_t page_size, std::uint64_t address_limit)
    : page_size_(page_size), address_limit_(address_limit) {
  static_assert(sizeof(PageHeader) <= kHeaderSize, "page header outgrew its slot");
  // A page must hold the header and at least a few of the largest blocks.
  if (page_size_ < 4096 || (page_size_ & (page_size_ - 1)) != 0) page_size_ = 4096;
  page_mask_ = ~static_cast<std::uintptr_t>(page_size_ - 1);
  for (std::size_t i = 0; i < kClassCount; ++i) {
    pools_[i].block_size = static_cast<std::uint32_t>((i + 1) * 8);
    pools_[i].capacity =
        static_cast<std::uint32_t>((page_size_ - kHeaderSize) / pools_[i].block_size);
  }
}

FMallocBinned::~FMallocBinned() {
  for (const auto& r : regions_) munmap(reinterpret_cast<void*>(r.first), r.second);
}

void* FMallocBinned::Malloc(std::size_t size, std::uint32_t alignment) {
  if (alignment <= kDefaultAlignment) {
    if (size - 1 < kMaxPooledSize) {  // 1..512; 0 wraps to the large side, handled below
      std::uint32_t class_index = static_cast<std::uint32_t>((size - 1) >> 3);
      Pool& pool = pools_[class_index];
      PageHeader* page = pool.partial;
      if (page) {
        FreeBlock* block = page->free_list;
        if (block) {
          page->free_list = block->next;
        } else {
          block = reinterpret_cast<FreeBlock*>(page->bump);
          page->bump += pool.block_size;
        }
        if (++page->used == page->capacity) {
          pool.partial = page->next;
          if (pool.partial) pool.partial->prev = nullptr;
        }
        ++small_blocks_;
        return block;
      }
      return MallocSlow(pool, class_index);
    }
    if (size == 0) return Malloc(8, kDefaultAlignment);
    return MallocLarge(size, kDefaultAlignment);
  }
  if ((alignment & (alignment - 1)) != 0) return nullptr;
  // Rounding a size this close to the top of size_t would wrap to a tiny block.
  if (size > kMaxRequest) return nullptr;
  std::size_t rounded = roundUp(size ? size : 1, alignment);
  // Blocks start at kHeaderSize + k * block size; both multiples of the alignment keep it.
  if (alignment <= kMaxPooledAlignment && rounded <= kMaxPooledSize)
    return Malloc(rounded, kDefaultAlignment);
  return MallocLarge(rounded, alignment);
}

void* FMallocBinned::MallocSlow(Pool& pool, std::uint32_t class_index) {
  PageHeader* page = TakeSparePage();
  if (!page) return nullptr;
  page->free_list = nullptr;
  page->next = nullptr;
  page->prev = nullptr;
  page->bump = reinterpret_cast<char*>(page) + kHeaderSize;
  page->class_index = class_index;
  page->used = 0;
  page->capacity = pool.capacity;
  page->magic = kPageMagic;
  page->map_size = 0;
  page->offset = 0;
  pool.partial = page;
  ++pool_pages_;
  return Malloc(pool.block_size, kDefaultAlignment);
}

FMallocBinned::PageHeader* FMallocBinned::TakeSparePage() {
  if (spares_.empty() && !ReserveChunk()) return nullptr;
  PageHeader* page = spares_.back();
  spares_.pop_back();
  return page;
}

bool FMallocBinned::ReserveChunk() {
  std::size_t bytes = kChunkPages * page_size_;
  if (mapped_bytes_ + bytes > address_limit_) return false;
  char* chunk = static_cast<char*>(mapPages(bytes, page_size_));
  if (!chunk) return false;
  regions_[reinterpret_cast<std::uintptr_t>(chunk)] = bytes;
  mapped_bytes_ += bytes;
  // Pushed last page first, so pages are handed out in address order.
  for (std::size_t i = kChunkPages; i-- > 0;)
    spares_.push_back(reinterpret_cast<PageHeader*>(chunk + i * page_size_));
  return true;
}

void FMallocBinned::ReleasePage(Pool& pool, PageHeader* page) {
  if (page->prev)
    page->prev->next = page->next;
  else
    pool.partial = page->next;
  if (page->next) page->next->prev = page->prev;
  page->magic = 0;
  --pool_pages_;
  if (spares_.size() >= kMaxWarmSpares) madvise(page, page_size_, MADV_DONTNEED);
  spares_.push_back(page);
}

void* FMallocBinned::MallocLarge(std::size_t size, std::uint32_t alignment) {
  if (alignment > page_size_ / 2) return nullptr;
  std::size_t offset = alignment > kHeaderSize ? alignment : kHeaderSize;
  if (size > kMaxRequest) return nullptr;
  std::size_t bytes = roundUp(offset + size, page_size_);
  if (mapped_bytes_ + bytes > address_limit_) return nullptr;
  char* base = static_cast<char*>(mapPages(bytes, page_size_));
  if (!base) return nullptr;
  PageHeader* page = reinterpret_cast<PageHeader*>(base);
  page->free_list = nullptr;
  page->next = nullptr;
  page->prev = nullptr;
  page->bump = nullptr;
  page->class_index = kLargeClass;
  page->used = 1;
  page->capacity = 1;
  page->magic = kPageMagic;
  page->map_size = bytes;
  page->offset = offset;
  regions_[reinterpret_cast<std::uintptr_t>(base)] = bytes;
  mapped_bytes_ += bytes;
  ++large_blocks_;
  return base + offset;
}

void FMallocBinned::FreeLarge(PageHeader* page) {
  std::size_t bytes = page->map_size;
  regions_.erase(reinterpret_cast<std::uintptr_t>(page));
  mapped_bytes_ -= bytes;
  --large_blocks_;
  munmap(page, bytes);
}

void FMallocBinned::Free(void* block) {
  if (!block) return;
  PageHeader* page = PageOf(block);
  assert(page->magic == kPageMagic && "block not from this allocator");
  if (page->class_index == kLargeClass) {
    FreeLarge(page);
    return;
  }
  Pool& pool = pools_[page->class_index];
  if (page->used == page->capacity) {  // was full: back on the partial list
    page->prev = nullptr;
    page->next = pool.partial;
    if (pool.partial) pool.partial->prev = page;
    pool.partial = page;
  }
  FreeBlock* b = static_cast<FreeBlock*>(block);
  b->next = page->free_list;
  page->free_list = b;
  --small_blocks_;
  if (--page->used == 0 && (page != pool.partial || page->next)) ReleasePage(pool, page);
}

std::size_t FMallocBinned::GetAllocationSize(const void* block) const {
  if (!block) return 0;
  const PageHeader* page = PageOf(block);
  if (page->class_index == kLargeClass) return page->map_size - page->offset;
  return pools_[page->class_index].block_size;
}

void* FMallocBinned::Realloc(void* block, std::size_t size, std::uint32_t alignment) {
  if (size == 0) {
    Free(block);
    return nullptr;
  }
  if (!block) return Malloc(size, alignment);
  if (size > kMaxRequest) return nullptr;  // the old block stays valid
  std::uint32_t align = alignment < kDefaultAlignment ? kDefaultAlignment : alignment;
  std::size_t rounded = roundUp(size, align);
  std::size_t have = GetAllocationSize(block);
  bool aligned = (reinterpret_cast<std::uintptr_t>(block) & (align - 1)) == 0;
  if (aligned) {
    const PageHeader* page = PageOf(block);
    if (page->class_index != kLargeClass) {
      // Same size class: nothing moves.
      if (rounded <= kMaxPooledSize && ((rounded - 1) >> 3) == page->class_index) return block;
    } else if (rounded <= have && rounded > kMaxPooledSize && rounded > have / 2) {
      return block;  // fits its mapping without wasting most of it
    }
  }
  void* moved = Malloc(size, alignment);
  if (!moved) return nullptr;  // the old block stays valid
  std::memcpy(moved, block, have < size ? have : size);
  Free(block);
  return moved;
}

bool FMallocBinned::Owns(const void* block) const {
  std::uintptr_t p = reinterpret_cast<std::uintptr_t>(block);
  auto it = regions_.upper_bound(p);
  if (it == regions_.begin()) return false;
  --it;
  return p < it->first + it->second;
}

FMallocBinned::Stats FMallocBinned::GetStats() const {
  Stats s;
  s.small_blocks = small_blocks_;
  s.pool_pages = pool_pages_;
  s.spare_pages = spares_.size();
  s.large_blocks = large_blocks_;
  s.mapped_bytes = mapped_bytes_;
  return s;
}

}  // namespace core
