/*
 * Checks the zlib wrappers in both of their forms: ZipFunc and UnZipFunc, which return 0 or -1 and
 * report the length through a reference, and DataDeflate, which returns the length itself or -1.
 * All of them write into buffers supplied by the caller, so the tests centre on buffer sizes and
 * on streams that do not match them.
 */
#include "update/zip_func.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/update/pkdb_test_util.h"
#include "update/data_deflate.h"

namespace {

using update::DataDeflate;
using update::UnZipFunc;
using update::ZipFunc;

// Views the string's bytes without copying; the pointer is valid only while the string lives
// unchanged.
const unsigned char* u(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(DataDeflate, RoundTripsAtLevelOneIntoCallerBuffers) {
  for (std::size_t n : {0u, 1u, 100u, 65536u}) {
    const std::string plain = pkdbtest::textBytes(n, 3);
    // The 64 spare bytes cover zlib's overhead: even empty input produces a stream of a few bytes.
    std::vector<unsigned char> packed(n + 64);
    unsigned packedLen = 0;
    ASSERT_EQ(ZipFunc(u(plain), n, packed.data(), packed.size(), packedLen), 0) << n;
    EXPECT_EQ(packed[0], 0x78);  // zlib wrapper
    EXPECT_EQ(packed[1], 0x01);  // level 1 in the header's level field
    // One byte larger than needed, so backLen must come from the stream and not from the buffer
    // size.
    std::vector<unsigned char> back(n + 1);
    unsigned backLen = 0;
    ASSERT_EQ(UnZipFunc(packed.data(), packedLen, back.data(), back.size(), backLen), 0);
    EXPECT_EQ(backLen, n);
    EXPECT_EQ(std::string(back.begin(), back.begin() + backLen), plain);
    // Deflate takes the destination first, while Inflate takes the source first.
    EXPECT_EQ(DataDeflate::Deflate(packed.data(), packed.size(), u(plain), n),
              static_cast<int>(packedLen));
  }
}

TEST(DataDeflate, FailsCleanlyOnSmallBuffersAndBadStreams) {
  const std::string plain = pkdbtest::patternBytes(4096, 1);  // incompressible
  std::vector<unsigned char> small(1024);
  // Seeded so that the 0 below proves a failure resets the length.
  unsigned len = 77;
  EXPECT_EQ(ZipFunc(u(plain), plain.size(), small.data(), small.size(), len), -1);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(DataDeflate::Deflate(small.data(), small.size(), u(plain), plain.size()), -1);

  const std::string text = pkdbtest::textBytes(5000, 2);
  std::vector<unsigned char> packed(6000);
  unsigned packedLen = 0;
  ASSERT_EQ(ZipFunc(u(text), text.size(), packed.data(), packed.size(), packedLen), 0);
  std::vector<unsigned char> out(5000);
  // Output one byte too small, truncated input, garbage input.
  EXPECT_EQ(UnZipFunc(packed.data(), packedLen, out.data(), 4999, len), -1);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(UnZipFunc(packed.data(), packedLen / 2, out.data(), out.size(), len), -1);
  EXPECT_EQ(UnZipFunc(u(plain), 100, out.data(), out.size(), len), -1);
  EXPECT_EQ(DataDeflate::Inflate(packed.data(), packedLen, out.data(), 5000), 5000);
  EXPECT_EQ(DataDeflate::Inflate(packed.data(), packedLen / 2, out.data(), 5000), -1);
}

TEST(DataDeflate, InflateRejectsAStreamShorterThanTheStatedSize) {
  // The stated size is what callers parse: a shorter stream would hand back unset bytes.
  const std::string text = pkdbtest::textBytes(1000, 5);
  std::vector<unsigned char> packed(2000);
  unsigned packedLen = 0;
  ASSERT_EQ(ZipFunc(u(text), text.size(), packed.data(), packed.size(), packedLen), 0);
  std::vector<unsigned char> out(1200);
  // Inflate demands exactly the stated size, so 1000 bytes for a stated 1200 is an error.
  // UnZipFunc treats 1200 as mere capacity and reports 1000.
  EXPECT_EQ(DataDeflate::Inflate(packed.data(), packedLen, out.data(), 1200), -1);
  unsigned len = 0;
  EXPECT_EQ(UnZipFunc(packed.data(), packedLen, out.data(), 1200, len), 0);
  EXPECT_EQ(len, 1000u);
}

}  // namespace
