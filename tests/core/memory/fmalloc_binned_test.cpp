/*
 * Checks an allocator that serves requests of up to 512 bytes from pages shared by blocks of one
 * size, and gives larger ones mappings of their own. The tests look at returned addresses, usable
 * sizes and the counters in GetStats, which must fall back to zero once all blocks are freed.
 * Other tests cover the address limit, sizes near the top of size_t and page sizes above the
 * system's. A random run fills each block with its own byte value to catch overlaps and lost
 * contents.
 */
#include "core/memory/fmalloc_binned.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using core::FMallocBinned;

constexpr std::uint32_t kPage = 4096;
// Large enough that the address limit plays no part in the tests that use it.
constexpr std::uint64_t kRoomy = std::uint64_t{1} << 30;

// The mask works only for powers of two: for 16 it is 15, and the low four bits must be zero.
bool alignedTo(const void* p, std::size_t a) {
  return (reinterpret_cast<std::uintptr_t>(p) & (a - 1)) == 0;
}

TEST(FMallocBinned, SizesRoundUpToTheAlignment) {
  FMallocBinned m(kPage, kRoomy);
  // An alignment of 0 counts as 8. The size goes up to a multiple of the alignment, so 20 at 16
  // gives 32 and 65 at 64 gives 128. A request for 0 bytes still gets a real block of 8.
  struct Case {
    std::size_t size;
    std::uint32_t alignment;
    std::size_t usable;
  } cases[] = {
      {1, 0, 8},     {8, 0, 8},     {13, 0, 16},   {13, 8, 16},   {512, 0, 512},
      {20, 16, 32},  {33, 32, 64},  {65, 64, 128}, {500, 64, 512}, {0, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "/" << c.alignment);
    void* p = m.Malloc(c.size, c.alignment);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(alignedTo(p, c.alignment ? c.alignment : 8));
    EXPECT_EQ(m.GetAllocationSize(p), c.usable);
    EXPECT_TRUE(m.Owns(p));
    m.Free(p);
  }
  EXPECT_EQ(m.GetStats().small_blocks, 0u);
}

TEST(FMallocBinned, LargeBlocksAndBigAlignmentsGetMappingsOfTheirOwn) {
  FMallocBinned m(kPage, kRoomy);
  // One byte above the largest small size. The next request is small, but its alignment of 256
  // gives it a mapping too.
  void* big = m.Malloc(513, 0);
  void* wide = m.Malloc(40, 256);
  void* huge = m.Malloc(100000, 0);
  ASSERT_TRUE(big && wide && huge);
  EXPECT_TRUE(alignedTo(wide, 256));
  EXPECT_GE(m.GetAllocationSize(huge), 100000u);
  EXPECT_EQ(m.GetStats().large_blocks, 3u);
  EXPECT_EQ(m.GetStats().small_blocks, 0u);
  // Writing the full length shows that the mapping is usable to its end.
  std::memset(huge, 0xAB, 100000);
  m.Free(big);
  m.Free(wide);
  m.Free(huge);
  EXPECT_EQ(m.GetStats().large_blocks, 0u);
  EXPECT_EQ(m.Malloc(8, 24), nullptr);  // not a power of two
  EXPECT_EQ(m.Malloc(8, 8192), nullptr);  // beyond half a page
}

TEST(FMallocBinned, ReallocKeepsContentsAcrossClassesAndSides) {
  FMallocBinned m(kPage, kRoomy);
  EXPECT_EQ(m.Realloc(nullptr, 0, 0), nullptr);
  char* p = static_cast<char*>(m.Realloc(nullptr, 24, 0));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 24; ++i) p[i] = static_cast<char>(i + 1);
  // Same class: stays put.
  EXPECT_EQ(m.Realloc(p, 20, 0), p);
  // Goes from small to small, on to mapped blocks, between mapped blocks of different sizes, and
  // back to a small one.
  const std::size_t steps[] = {100, 512, 3000, 20000, 600, 40};
  // The number of pattern bytes that must survive the next step. The shrink to 20 gave up the last
  // four, so the first pass checks 20, writes bytes 20 to 23 again and then expects 24.
  std::size_t kept = 20;
  for (std::size_t n : steps) {
    SCOPED_TRACE(n);
    p = static_cast<char*>(m.Realloc(p, n, 0));
    ASSERT_NE(p, nullptr);
    for (std::size_t i = 0; i < kept && i < n; ++i) ASSERT_EQ(p[i], static_cast<char>(i + 1));
    for (std::size_t i = kept; i < n && i < 24; ++i) p[i] = static_cast<char>(i + 1);
    kept = n < 24 ? n : 24;
  }
  // Resizing to 0 frees the block and returns null, as the counters below confirm.
  EXPECT_EQ(m.Realloc(p, 0, 0), nullptr);
  EXPECT_EQ(m.GetStats().small_blocks, 0u);
  EXPECT_EQ(m.GetStats().large_blocks, 0u);
  m.Free(nullptr);
}

TEST(FMallocBinned, EmptyPagesGoBackForAnyClassToReuse) {
  FMallocBinned m(kPage, kRoomy);
  std::vector<void*> blocks;
  for (int i = 0; i < 2000; ++i) blocks.push_back(m.Malloc(48, 0));
  FMallocBinned::Stats full = m.GetStats();
  EXPECT_EQ(full.small_blocks, 2000u);
  // 64 bytes of each page are not available for blocks, so a page holds 4032 / 48 = 84 of them and
  // 2000 blocks need at least 23 full pages.
  EXPECT_GE(full.pool_pages, 2000u / ((kPage - 64) / 48));
  for (void* b : blocks) m.Free(b);
  FMallocBinned::Stats empty = m.GetStats();
  EXPECT_EQ(empty.small_blocks, 0u);
  EXPECT_EQ(empty.pool_pages, 1u);  // the pool's last page stays
  EXPECT_EQ(empty.mapped_bytes, full.mapped_bytes);
  // Another class takes the freed pages without mapping more.
  blocks.clear();
  // A page takes at most 20 blocks of 200 bytes, so these need 50 pages or more, all from memory
  // that is already mapped.
  for (int i = 0; i < 1000; ++i) blocks.push_back(m.Malloc(200, 0));
  EXPECT_EQ(m.GetStats().mapped_bytes, full.mapped_bytes);
  for (void* b : blocks) m.Free(b);
}

TEST(FMallocBinned, OneBlockInALoopDoesNotMovePages) {
  FMallocBinned m(kPage, kRoomy);
  void* first = m.Malloc(64, 0);
  m.Free(first);
  for (int i = 0; i < 100; ++i) {
    void* p = m.Malloc(64, 0);
    // The pool keeps its last page even when it is empty, so the block just freed is handed out
    // again.
    EXPECT_EQ(p, first);
    m.Free(p);
  }
  EXPECT_EQ(m.GetStats().pool_pages, 1u);
}

TEST(FMallocBinned, AddressLimitCapsWhatItMaps) {
  // One chunk of 64 pages fits; nothing beyond it.
  FMallocBinned m(kPage, 64 * kPage);
  std::vector<void*> blocks;
  void* p;
  while ((p = m.Malloc(512, 0)) != nullptr) blocks.push_back(p);
  // 4032 / 512 gives 7 blocks to a page, so 64 pages hold 448.
  EXPECT_EQ(blocks.size(), 64u * ((kPage - 64) / 512));
  // A block of 600 needs its own mapping, and the limit is already used up.
  EXPECT_EQ(m.Malloc(600, 0), nullptr);
  m.Free(blocks.back());
  blocks.pop_back();
  EXPECT_NE(p = m.Malloc(512, 0), nullptr);  // a freed block is served again
  blocks.push_back(p);
  for (void* b : blocks) m.Free(b);
}

// Rounding a request near the top of size_t up to its alignment wrapped to 0, so
// Malloc(SIZE_MAX, 16) handed out an 8-byte block and Realloc "grew" a block into one.
TEST(FMallocBinned, RequestsTooLargeToRoundFailAndKeepTheOldBlock) {
  FMallocBinned m(kPage, kRoomy);
  const std::size_t max = SIZE_MAX;
  // With max - 7, a multiple of 8, rounding wraps only for alignments from 16 up, and with max -
  // 100 only for 128. Half of max never wraps and has to fail for its size alone.
  const std::size_t sizes[] = {max, max - 7, max - 100, max / 2};
  const std::uint32_t alignments[] = {0, 8, 16, 64, 128};
  char* block = static_cast<char*>(m.Malloc(40, 0));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, 40);
  for (std::size_t size : sizes) {
    for (std::uint32_t alignment : alignments) {
      SCOPED_TRACE(testing::Message() << size << "/" << alignment);
      EXPECT_EQ(m.Malloc(size, alignment), nullptr);
      EXPECT_EQ(m.Realloc(block, size, alignment), nullptr);
    }
  }
  // A failed Realloc leaves the old block allocated and unchanged, so the caller still has to free
  // it.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(block[i], 0x5A);
  EXPECT_EQ(m.GetStats().small_blocks, 1u);
  EXPECT_EQ(m.GetStats().large_blocks, 0u);
  m.Free(block);
}

TEST(FMallocBinned, OwnsOnlyItsOwnMemory) {
  FMallocBinned m(kPage, kRoomy);
  void* mine = m.Malloc(32, 0);
  int on_stack = 0;
  void* heap = std::malloc(32);
  EXPECT_TRUE(m.Owns(mine));
  EXPECT_FALSE(m.Owns(&on_stack));
  EXPECT_FALSE(m.Owns(heap));
  std::free(heap);
  m.Free(mine);
}

// Random allocate/resize/free against a model of every block's bytes: overlapping blocks,
// lost contents or a block handed out twice show as a mismatch.
TEST(FMallocBinned, RandomChurnKeepsEveryBlockIntact) {
  FMallocBinned m(kPage, kRoomy);
  std::mt19937 rng(7);
  // Each live block is filled with its tag over its whole requested size, so one foreign byte is
  // enough to show damage.
  struct Live {
    unsigned char* p;
    std::size_t size;
    unsigned char tag;
  };
  std::vector<Live> live;
  auto fill = [](Live& l) { std::memset(l.p, l.tag, l.size); };
  auto intact = [](const Live& l) {
    for (std::size_t i = 0; i < l.size; ++i)
      if (l.p[i] != l.tag) return false;
    return true;
  };
  for (int step = 0; step < 20000; ++step) {
    int op = static_cast<int>(rng() % 3);
    if (op == 0 || live.empty()) {
      // One draw in eight allows up to 2000 bytes, which mixes some mapped blocks in among the
      // small ones.
      std::size_t size = 1 + rng() % (rng() % 8 == 0 ? 2000 : 512);
      Live l{static_cast<unsigned char*>(m.Malloc(size, 0)), size,
             static_cast<unsigned char>(rng())};
      ASSERT_NE(l.p, nullptr);
      fill(l);
      live.push_back(l);
    } else {
      std::size_t i = rng() % live.size();
      ASSERT_TRUE(intact(live[i])) << "step " << step;
      if (op == 1) {
        std::size_t size = 1 + rng() % 1200;
        auto* q = static_cast<unsigned char*>(m.Realloc(live[i].p, size, 0));
        ASSERT_NE(q, nullptr);
        // Realloc promises only the bytes that fit both sizes. The whole block then gets a new
        // tag, so the added part is checked later too.
        std::size_t kept = size < live[i].size ? size : live[i].size;
        for (std::size_t k = 0; k < kept; ++k) ASSERT_EQ(q[k], live[i].tag);
        live[i].p = q;
        live[i].size = size;
        live[i].tag = static_cast<unsigned char>(rng());
        fill(live[i]);
      } else {
        m.Free(live[i].p);
        // The last entry fills the gap, as the order of the list doesn't matter.
        live[i] = live.back();
        live.pop_back();
      }
    }
  }
  for (const Live& l : live) {
    ASSERT_TRUE(intact(l));
    m.Free(l.p);
  }
  EXPECT_EQ(m.GetStats().small_blocks, 0u);
  EXPECT_EQ(m.GetStats().large_blocks, 0u);
}

// A page size above the system's was taken as given, but the system aligns mappings to its own
// page only: a block in the second half of a mapping rounded down to a false page header, and
// the first Free crashed. Mappings start at a multiple of the page size now.
TEST(FMallocBinned, PageSizesAboveTheSystemPageAreServed) {
  const std::uint32_t system_page = static_cast<std::uint32_t>(sysconf(_SC_PAGESIZE));
  for (const std::uint32_t page : {2 * system_page, 4 * system_page, 16 * system_page}) {
    SCOPED_TRACE(page);
    FMallocBinned m(page, kRoomy);
    // The allocator must use the requested page size and not quietly fall back to another.
    ASSERT_EQ(m.PageSize(), page);
    std::vector<std::pair<char*, std::size_t>> blocks;
    for (int i = 0; i < 3000; ++i) {
      // Every seventh block is larger than three pages and gets its own mapping; the others have 8
      // to 507 bytes and share pages.
      const std::size_t size = i % 7 == 0 ? 3 * page + static_cast<std::size_t>(i) : 8 + i % 500;
      char* p = static_cast<char*>(m.Malloc(size, 0));
      ASSERT_NE(p, nullptr);
      ASSERT_TRUE(m.Owns(p));
      ASSERT_GE(m.GetAllocationSize(p), size);
      std::memset(p, i & 0xFF, size);
      blocks.emplace_back(p, size);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      // The last byte is the one a following block would overwrite first if the two overlapped.
      ASSERT_EQ(blocks[i].first[blocks[i].second - 1], static_cast<char>(i & 0xFF));
      m.Free(blocks[i].first);
    }
    EXPECT_EQ(m.GetStats().small_blocks, 0u);
    EXPECT_EQ(m.GetStats().large_blocks, 0u);
  }
}

}  // namespace
