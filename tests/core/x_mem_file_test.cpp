/*
 * Checks the read-only memory file, which reads from a caller's buffer, and the writable one,
 * which grows its own. Both keep a current position that reads, writes and seeks share, so data
 * just written can be read back only after seeking to the beginning. Strings travel as a 32-bit
 * little-endian length followed by their characters. The cases concentrate on the edges: short
 * reads, length prefixes larger than the data, exact growth, and writes whose source is the file's
 * own buffer.
 */
#include "core/x_mem_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/x_mem_file_read_only.h"

namespace {

// Lowest byte first: 3 becomes 03 00 00 00, the form of a string's length prefix.
std::vector<std::uint8_t> le32(std::uint32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::string& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(XMemFileReadOnly, SeekToTheSizeIsAllowedAndOnePastIsRefused) {
  const char bytes[] = "0123456789";
  core::XMemFileReadOnly f(bytes, 10);
  ASSERT_TRUE(f.Seek(4));
  // A refused seek must leave the position where it was, at 4, rather than clamp it to the end.
  EXPECT_FALSE(f.Seek(11));
  EXPECT_EQ(f.GetCurrentPos(), 4u);
  EXPECT_TRUE(f.Seek(10));
  char out[4] = {};
  EXPECT_EQ(f.Read(out, 4), 0u);
  EXPECT_TRUE(f.SeektoBegin());
  EXPECT_EQ(f.Read(out, 4), 4u);
  EXPECT_EQ(std::string(out, 4), "0123");
  EXPECT_TRUE(f.SeektoEnd());
  EXPECT_EQ(f.GetCurrentPos(), 10u);
  EXPECT_EQ(f.GetFileSize(), 10u);
  EXPECT_EQ(f.GetData(), reinterpret_cast<const std::uint8_t*>(bytes));
}

TEST(XMemFileReadOnly, ReadCopiesWhatIsLeftAndNothingWithoutABuffer) {
  const char bytes[] = "abcdef";
  core::XMemFileReadOnly f(bytes, 6);
  char out[8] = {};
  EXPECT_EQ(f.Read(out, 4), 4u);
  EXPECT_EQ(f.Read(out, 4), 2u);
  EXPECT_EQ(std::string(out, 2), "ef");
  core::XMemFileReadOnly none;
  EXPECT_EQ(none.Read(out, 4), 0u);
  // A size without a buffer must count as an empty file, or the read and the seek below would
  // trust the 100.
  none.SetBufferInfo(nullptr, 100);
  EXPECT_EQ(none.Read(out, 4), 0u);
  EXPECT_FALSE(none.Seek(1));
}

TEST(XMemFileReadOnly, StringReadsFollowTheLengthPrefix) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string text;
    std::uint32_t consumed;
  };
  // The consumed count is 4 for the prefix plus the characters really present: a prefix of 20 with
  // 6 bytes left gives 4 + 6 = 10. The 4 is reported even when fewer than four bytes exist.
  const Case cases[] = {
      {"whole", le32(3) + "abcXY", "abc", 7},
      {"empty prefix", le32(0) + "abc", "", 4},
      {"prefix beyond the data", le32(20) + "sixbyt", "sixbyt", 10},
      {"forged huge prefix", le32(0xFFFFFFF0u) + "abc", "abc", 7},
      {"no room for the prefix", {0x05, 0x00}, "", 4},
      {"nothing at all", {}, "", 4},
  };
  for (const Case& c : cases) {
    core::XMemFileReadOnly f(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
    // Old content shows whether the read replaces the string even when it finds no characters.
    std::string out = "stale";
    EXPECT_EQ(f.Read(out), c.consumed) << c.what;
    EXPECT_EQ(out, c.text) << c.what;
  }
}

TEST(XMemFileReadOnly, TypedReadsAreLittleEndianAndShortReadsFillOnlyTheFirstBytes) {
  std::vector<std::uint8_t> bytes = le32(0x11223344);
  bytes.push_back(0xCD);  // unsigned short 0xABCD
  bytes.push_back(0xAB);
  float f32 = 1.5f;
  const auto* fb = reinterpret_cast<const std::uint8_t*>(&f32);
  bytes.insert(bytes.end(), fb, fb + 4);
  bytes.push_back(0x01);  // two bytes left for an int
  bytes.push_back(0x02);

  core::XMemFileReadOnly f(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  unsigned u = 0;
  unsigned short us = 0;
  float fl = 0;
  // All bits start set, so bytes the short read does not reach stay FF: 01 02 goes into the low
  // half and gives 0xFFFF0201.
  int tail = static_cast<int>(0xFFFFFFFF);
  f >> u >> us >> fl >> tail;
  EXPECT_EQ(u, 0x11223344u);
  EXPECT_EQ(us, 0xABCD);
  EXPECT_EQ(fl, 1.5f);
  EXPECT_EQ(static_cast<unsigned>(tail), 0xFFFF0201u);
  EXPECT_EQ(f.GetCurrentPos(), f.GetFileSize());
}

TEST(XMemFile, WritesGrowToExactlyWhatTheyNeed) {
  core::XMemFile f;
  EXPECT_EQ(f.GetCapacity(), 0u);
  const std::uint8_t b = 7;
  for (std::uint32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(f.Write(&b, 1), 1u);
    EXPECT_EQ(f.GetCapacity(), i);
    EXPECT_EQ(f.GetFileSize(), i);
  }
  // An empty write must not grow the buffer.
  EXPECT_EQ(f.Write(&b, 0), 0u);
  EXPECT_EQ(f.GetCapacity(), 3u);
}

TEST(XMemFile, WhatIsWrittenReadsBack) {
  core::XMemFile f;
  core::XWriteStream& out = f;
  out << 42 << 7u << 2.25f << static_cast<unsigned short>(513) << std::string("name");
  EXPECT_EQ(out.Write(std::string("")), 4u);
  // Three 4-byte numbers, a 2-byte short, "name" with its prefix as 8, and a bare prefix for the
  // empty string: 26 bytes.
  EXPECT_EQ(f.GetFileSize(), 4u + 4 + 4 + 2 + 8 + 4);

  ASSERT_TRUE(f.SeektoBegin());
  int i = 0;
  unsigned u = 0;
  float fl = 0;
  unsigned short us = 0;
  std::string s, e = "x";
  f >> i >> u >> fl >> us >> s >> e;
  EXPECT_EQ(i, 42);
  EXPECT_EQ(u, 7u);
  EXPECT_EQ(fl, 2.25f);
  EXPECT_EQ(us, 513);
  EXPECT_EQ(s, "name");
  EXPECT_EQ(e, "");
  const std::uint8_t* d = f.GetData();
  // The string starts after 4 + 4 + 4 + 2 = 14 bytes.
  EXPECT_EQ(std::memcmp(d + 14, "\x04\x00\x00\x00name", 8), 0);
}

TEST(XMemFile, OverwritingInsideKeepsTheSizeAndResetKeepsTheBuffer) {
  core::XMemFile f;
  f.Write("abcdef", 6);
  ASSERT_TRUE(f.Seek(2));
  f.Write("XY", 2);
  EXPECT_EQ(f.GetFileSize(), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.GetData()), 6), "abXYef");
  ASSERT_TRUE(f.Seek(5));
  f.Write("123", 3);  // runs past the end: grows to 8
  EXPECT_EQ(f.GetFileSize(), 8u);
  EXPECT_EQ(f.GetCapacity(), 8u);

  f.Reset();
  EXPECT_EQ(f.GetFileSize(), 0u);
  EXPECT_EQ(f.GetCurrentPos(), 0u);
  EXPECT_EQ(f.GetCapacity(), 8u);
  // Fits in the 8 bytes kept by Reset, so nothing is reallocated.
  f.Write("z", 1);
  EXPECT_EQ(f.GetCapacity(), 8u);
}

TEST(XMemFile, SetCapacityKeepsContentAndPosition) {
  core::XMemFile f;
  EXPECT_TRUE(f.SetCapacity(4));
  EXPECT_EQ(f.GetCapacity(), 4u);
  f.Write("abc", 3);
  EXPECT_TRUE(f.AllocMemory(2));  // smaller: nothing changes
  EXPECT_EQ(f.GetCapacity(), 4u);
  EXPECT_TRUE(f.SetCapacity(1000));
  EXPECT_EQ(f.GetCapacity(), 1000u);
  EXPECT_EQ(f.GetCurrentPos(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.GetData()), 3), "abc");
  f.Write("d", 1);
  EXPECT_EQ(f.GetCapacity(), 1000u);
}

// Writing the file's own bytes when it has to grow used to copy them from the block that the
// reallocation may just have moved away from (caught for certain only where realloc moves the
// block, as under the address sanitizer).
TEST(XMemFile, WritingItsOwnBytesSurvivesGrowth) {
  const std::string text = "0123456789abcdefghijklmnopqrstuv";  // 32 bytes
  core::XMemFile f;
  f.Write(text.data(), 32);
  // The position is 32 and the buffer is full, so this write must grow the very block it reads
  // from.
  ASSERT_EQ(f.Write(f.GetData(), 32), 32u);
  EXPECT_EQ(f.GetFileSize(), 64u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.GetData()), 64), text + text);
  // Overlapping copy inside the buffer, without growth.
  ASSERT_TRUE(f.Seek(1));
  // Source bytes 0 to 7 land on 1 to 8, so the copy must tolerate overlap; a plain forward byte
  // loop would repeat the first 0 throughout. Byte 9 keeps its value.
  ASSERT_EQ(f.Write(f.GetData(), 8), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.GetData()), 10), "0012345679");
}

}  // namespace
