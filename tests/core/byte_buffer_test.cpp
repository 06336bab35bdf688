/*
 * Checks a byte buffer that reads at a moving position, appends by growing, and either owns its
 * block or points at the caller's bytes. The tests perform an operation and compare size,
 * capacity, read position and block address, since a hidden copy or growth shows only there. Those
 * on external bytes also look at the original array, to tell sharing from copying.
 */
#include "core/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/log_capture.h"

namespace {

core::ByteBuffer filled(const std::string& bytes) {
  core::ByteBuffer b;
  b.append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return b;
}

TEST(ByteBuffer, ReadIsAllOrNothing) {
  core::ByteBuffer b = filled("0123456789");
  char out[8] = {};
  ASSERT_TRUE(b.read(out, 3));
  EXPECT_EQ(b.readPos(), 3u);
  // A refused read leaves both the position and the output alone, so "012" is still there
  // afterwards.
  EXPECT_FALSE(b.read(out, 8));  // 7 left
  EXPECT_EQ(b.readPos(), 3u);
  EXPECT_EQ(std::string(out, 3), "012");
  EXPECT_TRUE(b.read(out, 7));
  EXPECT_TRUE(b.eof());
  // Reading nothing succeeds even at the end.
  EXPECT_TRUE(b.read(out, 0));
}

TEST(ByteBuffer, TypedReadPastTheEndLogsAndGivesZero) {
  core::ByteBuffer b = filled(std::string("\x01\x02\x03\x04\x05", 5));
  testsupport::LogCapture log;
  // Offset 1 plus 4 bytes just fits the size of 5. The bytes 02 03 04 05 are read with the lowest
  // first, which gives 0x05040302.
  EXPECT_EQ(b.read<std::uint32_t>(1), 0x05040302u);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(b.read<std::uint32_t>(2), 0u);
  EXPECT_TRUE(log.contains("Read Type Error:BufferSize=5 TypeSize=4,pos=2"));
  // This offset plus 2 wraps to 1 in 32 bits, so a check on the plain sum would let it pass. The
  // log prints the offset as signed, hence -1.
  EXPECT_EQ(b.read<std::uint16_t>(0xFFFFFFFFu), 0u);
  EXPECT_TRUE(log.contains("Read Type Error:BufferSize=5 TypeSize=2,pos=-1"));
  // Reads at a given offset don't move the read position.
  EXPECT_EQ(b.readPos(), 0u);
}

TEST(ByteBuffer, AppendGrowsExactlyOrToAPowerOfTwo) {
  core::ByteBuffer exact;
  exact.append("abcde", 5);
  EXPECT_EQ(exact.capacity(), 5u);
  exact.append("f", 1);
  EXPECT_EQ(exact.capacity(), 6u);

  core::ByteBuffer pow2;
  pow2.setGrowToPowerOfTwo(true);
  pow2.append("abcde", 5);
  // 5 bytes round up to 8; the ninth byte then takes the capacity to 16.
  EXPECT_EQ(pow2.capacity(), 8u);
  pow2.append("fgh", 3);  // fits
  EXPECT_EQ(pow2.capacity(), 8u);
  pow2.append("i", 1);
  EXPECT_EQ(pow2.capacity(), 16u);
  EXPECT_EQ(pow2.size(), 9u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pow2.data()), 9), "abcdefghi");
}

TEST(ByteBuffer, AppendToExternalBytesCopiesThemAndLeavesTheOriginal) {
  char foreign[4] = {'w', 'x', 'y', 'z'};
  core::ByteBuffer b;
  b.setExternal(foreign, 4);
  EXPECT_TRUE(b.isExternal());
  // The array has no fifth byte to write to, so the append has to move to a block of the buffer's
  // own.
  b.append("!", 1);
  EXPECT_FALSE(b.isExternal());
  EXPECT_NE(b.data(), reinterpret_cast<std::uint8_t*>(foreign));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 5), "wxyz!");
  EXPECT_EQ(std::string(foreign, 4), "wxyz");
}

TEST(ByteBuffer, AlignMakesAPrivateCopy) {
  char foreign[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  core::ByteBuffer b;
  b.setExternal(foreign, 6);
  char skip[2];
  b.read(skip, 2);
  ASSERT_TRUE(b.align());
  EXPECT_FALSE(b.isExternal());
  EXPECT_NE(b.data(), reinterpret_cast<std::uint8_t*>(foreign));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % alignof(std::max_align_t), 0u);
  EXPECT_EQ(b.readPos(), 2u);
  // A later change to the original must not show in the copy.
  foreign[3] = '#';
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 6), "abcdef");
}

TEST(ByteBuffer, ClearZeroesEveryCapacityByte) {
  core::ByteBuffer b;
  b.setGrowToPowerOfTwo(true);
  b.append("abcde", 5);
  char one;
  b.read(&one, 1);
  // Clearing keeps the block, so the address is noted to compare afterwards.
  const std::uint8_t* block = b.data();
  b.clear();
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(b.readPos(), 0u);
  EXPECT_EQ(b.capacity(), 8u);
  EXPECT_EQ(b.data(), block);
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(b.data()[i], 0) << i;
}

TEST(ByteBuffer, CopiesOwnedBytesDeeplyAndSharesExternalOnes) {
  core::ByteBuffer owned;
  owned.setGrowToPowerOfTwo(true);
  owned.append("hello", 5);
  char skip;
  owned.read(&skip, 1);
  core::ByteBuffer copy(owned);
  EXPECT_NE(copy.data(), owned.data());
  EXPECT_EQ(copy.size(), 5u);
  EXPECT_EQ(copy.capacity(), 8u);
  EXPECT_EQ(copy.readPos(), 1u);
  // The copy takes over capacity and read position but not the growth mode.
  EXPECT_FALSE(copy.growToPowerOfTwo());
  EXPECT_EQ(std::memcmp(copy.data(), "hello", 5), 0);

  char foreign[3] = {'x', 'y', 'z'};
  core::ByteBuffer ext;
  ext.setExternal(foreign, 3);
  core::ByteBuffer shared;
  // Only the pointer is copied here, so the array has to outlive both buffers.
  shared = ext;
  EXPECT_EQ(shared.data(), reinterpret_cast<std::uint8_t*>(foreign));
  EXPECT_TRUE(shared.isExternal());
  copy = copy;
  EXPECT_EQ(std::memcmp(copy.data(), "hello", 5), 0);
}

TEST(ByteBuffer, AdoptTakesOverAMallocBlock) {
  // The block must come from malloc because the buffer takes ownership of it.
  void* block = std::malloc(4);
  std::memcpy(block, "data", 4);
  core::ByteBuffer b = filled("old");
  b.adopt(block, 4);
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(b.size(), 4u);
  EXPECT_EQ(b.capacity(), 4u);
  EXPECT_FALSE(b.isExternal());
  // The letters d, a, t, a are 64 61 74 61, read with the lowest byte first.
  EXPECT_EQ(b.read<std::uint32_t>(0), 0x61746164u);
  b.reset();
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_EQ(b.capacity(), 0u);
}

// Appending the buffer's own bytes when it has to grow used to read them from the block that
// the growth had just freed.
TEST(ByteBuffer, AppendOfItsOwnBytesSurvivesGrowth) {
  const std::string text = "0123456789abcdefghijklmnopqrstuv";  // 32 bytes
  core::ByteBuffer b = filled(text);
  // The block is full, so the append below can't avoid growing.
  ASSERT_EQ(b.capacity(), 32u);
  ASSERT_TRUE(b.append(b.data(), b.size()));
  EXPECT_EQ(b.size(), 64u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 64), text + text);
  // With room to spare the copy stays inside the block.
  b.reserve(200);
  // The address is taken after the reserve, which may have moved the block. Bytes 60 to 63 are the
  // last four of the doubled text.
  ASSERT_TRUE(b.append(b.data() + 60, 4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 64, 4), "stuv");
}

}  // namespace
