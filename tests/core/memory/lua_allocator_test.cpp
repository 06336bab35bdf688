/*
 * Exercises luaAllocate, the allocation callback handed to a Lua state, and the umalloc, urealloc
 * and ufree functions. Requests of up to 512 bytes are expected in the binned heap and larger ones
 * outside it, so the tests follow a block with Owns and the small-block count. The fixture makes
 * sure the global heap exists before a test body runs. That heap is shared between tests, so
 * counts are compared with a value taken at the start. Calls that resize or release through
 * luaAllocate pass the block's current size as the old size, as Lua does.
 */
#include "core/memory/lua_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/memory/fmalloc_binned.h"
#include "core/memory/fmemory.h"

namespace {

using core::luaAllocate;

class LuaAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::FMemory::CreateAlloc();
    // The cast yields null if the global heap is of another type, and the fatal assertion in SetUp
    // then keeps the test body from running.
    binned = dynamic_cast<core::FMallocBinned*>(core::GMalloc);
    ASSERT_NE(binned, nullptr);
  }
  std::size_t smallBlocks() const { return binned->GetStats().small_blocks; }
  core::FMallocBinned* binned = nullptr;
};

TEST_F(LuaAllocatorTest, GMallocIsCreatedOnceWithThePageSizeAndAddressLimit) {
  core::FMalloc* first = core::GMalloc;
  // SetUp has already made the heap, so this second call must leave the pointer alone; a
  // replacement would strand blocks handed out by the first one.
  core::FMemory::CreateAlloc();
  EXPECT_EQ(core::GMalloc, first);
  EXPECT_EQ(binned->PageSize(), core::FMemory::PageSize());
  std::uint64_t limit = core::FMemory::AddressLimit();
  EXPECT_EQ(binned->AddressLimit(), limit);
  EXPECT_EQ(limit & (limit - 1), 0u);  // a power of two
  EXPECT_LE(limit, std::uint64_t{1} << 32);
}

TEST_F(LuaAllocatorTest, ExactlyFiveHundredTwelveBytesIsASmallBlock) {
  std::size_t before = smallBlocks();
  void* small = luaAllocate(nullptr, nullptr, 0, 512);
  void* large = luaAllocate(nullptr, nullptr, 0, 513);
  ASSERT_TRUE(small && large);
  EXPECT_TRUE(binned->Owns(small));
  EXPECT_FALSE(binned->Owns(large));
  EXPECT_EQ(smallBlocks(), before + 1);
  // A new size of 0 means release, for which Lua's allocator contract expects null back.
  EXPECT_EQ(luaAllocate(nullptr, small, 512, 0), nullptr);
  EXPECT_EQ(luaAllocate(nullptr, large, 513, 0), nullptr);
  EXPECT_EQ(smallBlocks(), before);
}

TEST_F(LuaAllocatorTest, GrowingAcrossTheThresholdMovesTheBlockWithItsContents) {
  std::size_t before = smallBlocks();
  auto* p = static_cast<unsigned char*>(luaAllocate(nullptr, nullptr, 0, 100));
  ASSERT_NE(p, nullptr);
  // The pattern wraps at 256, for example i = 86 stores 258 - 256 = 2, so the cast is repeated
  // when comparing.
  for (int i = 0; i < 100; ++i) p[i] = static_cast<unsigned char>(i * 3);
  auto* grown = static_cast<unsigned char*>(luaAllocate(nullptr, p, 100, 1000));
  ASSERT_NE(grown, nullptr);
  EXPECT_FALSE(binned->Owns(grown));
  EXPECT_EQ(smallBlocks(), before);  // the old small block went back
  for (int i = 0; i < 100; ++i) ASSERT_EQ(grown[i], static_cast<unsigned char>(i * 3));
  // Fills the rest of the 1000 bytes, which shows the new block is usable to its end; only the
  // first 100 bytes have to survive the shrink.
  std::memset(grown + 100, 0xEE, 900);
  auto* shrunk = static_cast<unsigned char*>(luaAllocate(nullptr, grown, 1000, 100));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_TRUE(binned->Owns(shrunk));
  EXPECT_EQ(smallBlocks(), before + 1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(shrunk[i], static_cast<unsigned char>(i * 3));
  luaAllocate(nullptr, shrunk, 100, 0);
  EXPECT_EQ(smallBlocks(), before);
}

TEST_F(LuaAllocatorTest, ReleasingALargeBlockGoesToTheSystemHeap) {
  std::size_t before = smallBlocks();
  void* p = luaAllocate(nullptr, nullptr, 0, 600);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(binned->Owns(p));
  EXPECT_EQ(luaAllocate(nullptr, p, 600, 0), nullptr);  // free(), not ufree()
  EXPECT_EQ(smallBlocks(), before);
}

TEST_F(LuaAllocatorTest, ResizesOnEachSideStayOnThatSide) {
  auto* p = static_cast<char*>(luaAllocate(nullptr, nullptr, 0, 40));
  std::strcpy(p, "small block text");
  // 40 to 300 stays within the limit and 800 to 5000 stays above it; either resize may still move
  // the block, so the pointer is taken from the result.
  p = static_cast<char*>(luaAllocate(nullptr, p, 40, 300));
  EXPECT_TRUE(binned->Owns(p));
  EXPECT_STREQ(p, "small block text");
  auto* q = static_cast<char*>(luaAllocate(nullptr, nullptr, 0, 800));
  std::strcpy(q, "large block text");
  q = static_cast<char*>(luaAllocate(nullptr, q, 800, 5000));
  EXPECT_FALSE(binned->Owns(q));
  EXPECT_STREQ(q, "large block text");
  luaAllocate(nullptr, p, 300, 0);
  luaAllocate(nullptr, q, 5000, 0);
}

// A move that cannot get its new block must leave the old one alone: the script runtime
// raises its memory error and keeps using the old block. Copying into the failed block and
// releasing the old one would crash or lose it.
TEST_F(LuaAllocatorTest, FailedMoveReturnsNullAndKeepsTheOldBlock) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer aborts on the impossible request instead of returning null";
#endif
  std::size_t before = smallBlocks();
  auto* p = static_cast<char*>(luaAllocate(nullptr, nullptr, 0, 64));
  ASSERT_NE(p, nullptr);
  std::strcpy(p, "still here");
  // Half the range of size_t is far above 512, so the small block would have to change sides, and
  // the new block cannot be had.
  const std::size_t impossible = static_cast<std::size_t>(-1) / 2;
  EXPECT_EQ(luaAllocate(nullptr, p, 64, impossible), nullptr);
  EXPECT_STREQ(p, "still here");
  EXPECT_EQ(smallBlocks(), before + 1);
  luaAllocate(nullptr, p, 64, 0);
  EXPECT_EQ(smallBlocks(), before);
}

TEST_F(LuaAllocatorTest, UEntryPoints) {
  EXPECT_EQ(core::umalloc(0), nullptr);
  core::ufree(nullptr);
  void* p = core::umalloc(10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
  std::memcpy(p, "abcdefghij", 10);
  p = core::urealloc(p, 200);
  EXPECT_EQ(std::memcmp(p, "abcdefghij", 10), 0);
  core::ufree(p);
}

TEST_F(LuaAllocatorTest, ScriptStateRunsOnItAndGivesEverythingBack) {
  std::size_t before = smallBlocks();
  lua_State* L = lua_newstate(luaAllocate, nullptr);
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  // The strings run from 0 to 699 characters, so they fall on both sides of the limit, while the
  // table t outgrows it step by step. Clearing the odd indexes drops 10000 inner tables for the
  // collector to release before the state closes.
  const char* code =
      "local t = {}\n"
      "for i = 1, 20000 do t[i] = { name = 'item' .. i, i * 2 } end\n"
      "local s = {}\n"
      "for i = 1, 2000 do s[#s + 1] = string.rep('x', i % 700) end\n"
      "for i = 1, 20000, 2 do t[i] = nil end\n"
      "collectgarbage()\n"
      "return #table.concat(s)";
  ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1);
  EXPECT_GT(smallBlocks(), before);
  lua_close(L);
  EXPECT_EQ(smallBlocks(), before);
}

}  // namespace
