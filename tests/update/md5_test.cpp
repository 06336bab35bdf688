/*
 * Checks MD5 hashing in one call, in pieces and from a stream, then the 32-digit text form, and
 * last the file digest and the Lua function that give out that text. Piecewise hashing runs
 * MD5Init, MD5Update as often as needed, then MD5Final. Empty input is a special case throughout:
 * it yields zero bytes instead of a computed digest, and file and script results follow that rule.
 */
#include "update/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "tests/support/temp_dir.h"
#include "update/lua_md5.h"
#include "update/path_tool.h"

namespace {

using namespace update;

// Serves as the reference for the piecewise and stream tests; the table of known digests below is
// what ties it to the standard.
std::string md5Of(const std::string& text) {
  unsigned char digest[16];
  MD5_buffer(digest, text.data(), text.size());
  return MD52String(digest);
}

TEST(MD5, MatchesTheRfc1321TestSuiteInUpperCase) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : cases) EXPECT_EQ(md5Of(c.text), c.digest) << c.text;
}

TEST(MD5, EmptyInputGivesSixteenZeroBytes) {
  unsigned char digest[16];
  // The 0xAB filling proves that the zeros were written by the call and were not there before.
  std::memset(digest, 0xAB, sizeof digest);
  EXPECT_EQ(MD5_buffer(digest, "", 0), 0u);
  EXPECT_EQ(MD52String(digest), std::string(32, '0'));
  std::istringstream in("some text");
  std::memset(digest, 0xAB, sizeof digest);
  EXPECT_EQ(MD5_stream(digest, in, 0, 0), 0u);
  EXPECT_EQ(MD52String(digest), std::string(32, '0'));
}

TEST(MD5, PiecewiseUpdatesEqualOneShot) {
  std::string data;
  // Since 31 is odd, the low byte runs through all 256 values before it repeats: 7 for i = 0, 255
  // for i = 8, then 30 for i = 9.
  for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 31 + 7);
  const std::string whole = md5Of(data);
  // The sizes lie around the 64-byte block and the 56-byte mark past which padding needs another
  // block; 999 leaves a last piece of one byte.
  for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 999u}) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    for (std::size_t at = 0; at < data.size(); at += piece) {
      MD5Update(&ctx, data.data() + at, std::min(piece, data.size() - at));
    }
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    EXPECT_EQ(MD52String(digest), whole) << "piece " << piece;
    // The context is cleared after the final step.
    const MD5_CTX zero{};
    EXPECT_EQ(0, std::memcmp(&ctx, &zero, sizeof ctx));
  }
}

TEST(MD5, StreamHashesARangeAndStopsAtTheEnd) {
  std::string data(5000, 'x');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  std::istringstream in(data);
  unsigned char digest[16];
  // The arguments after the stream are offset and length; the result is the number of bytes really
  // hashed.
  EXPECT_EQ(MD5_stream(digest, in, 100, 2500), 2500u);
  EXPECT_EQ(MD52String(digest), md5Of(data.substr(100, 2500)));
  // Asking past the end hashes what is there and leaves the stream usable.
  EXPECT_EQ(MD5_stream(digest, in, 4000, 3000), 1000u);
  EXPECT_EQ(MD52String(digest), md5Of(data.substr(4000)));
  EXPECT_TRUE(in.good());
}

TEST(MD5, TextFormParsesBackInEitherCase) {
  unsigned char digest[16];
  ASSERT_TRUE(String2MD5(digest, "900150983cd24fb0d6963f7d28e17f72"));
  EXPECT_EQ(MD52String(digest), "900150983CD24FB0D6963F7D28E17F72");
  unsigned char kept[16];
  std::memcpy(kept, digest, 16);
  // The inputs are 33 digits, 16 digits, and 32 characters with a bad one in the last byte. That
  // one is met after 15 good bytes, so the output may be written only once the whole text has been
  // checked.
  for (const char* bad : {"900150983CD24FB0D6963F7D28E17F720", "900150983CD24FB0",
                          "900150983CD24FB0D6963F7D28E17FZ2"}) {
    EXPECT_FALSE(String2MD5(digest, bad)) << bad;
    EXPECT_EQ(0, std::memcmp(kept, digest, 16)) << bad;
  }
  EXPECT_EQ(hex_char_value('7'), 7);
  EXPECT_EQ(hex_char_value('c'), 12);
  EXPECT_EQ(hex_char_value('F'), 15);
  EXPECT_EQ(hex_char_value('g'), -1);
}

TEST(MD5, StreamOperatorsWriteAndReadTheText) {
  MD5Digest d;
  MD5_buffer(d.bytes, "abc", 3);
  std::stringstream s;
  s << d << " trailing";
  EXPECT_EQ(s.str(), "900150983CD24FB0D6963F7D28E17F72 trailing");
  MD5Digest back;
  // Extraction takes the digest and leaves " trailing" behind.
  s >> back;
  EXPECT_EQ(0, std::memcmp(back.bytes, d.bytes, 16));
  std::istringstream bad("nothex");
  MD5Digest untouched;
  bad >> untouched;
  EXPECT_TRUE(bad.fail());
}

TEST(MD5, FileDigestOfEmptyOrMissingFileIsZeros) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("empty"), "");
  testsupport::writeFile(dir.file("abc"), "abc");
  EXPECT_EQ(PathTool::GetFileMd5(dir.file("empty")), std::string(32, '0'));
  // A missing file and an empty one give the same text, so a caller cannot tell them apart by the
  // digest.
  EXPECT_EQ(PathTool::GetFileMd5(dir.file("missing")), std::string(32, '0'));
  EXPECT_EQ(PathTool::GetFileMd5(dir.file("abc")), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(MD5, ScriptFunctionIsRegisteredAsAGlobal) {
  lua_State* L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  luaopen_md5(L);
  // Strings count up to their first zero byte, so 'abc\0def' has the digest of 'abc'. A table or a
  // missing argument gives an empty string instead of raising a Lua error.
  const struct {
    const char* chunk;
    const char* expected;
  } cases[] = {
      {"return md5('abc')", "900150983CD24FB0D6963F7D28E17F72"},
      {"return md5('')", "00000000000000000000000000000000"},
      {"return md5(12)", "C20AD4D76FE97759AA27A0C99BFF6710"},  // the text "12"
      {"return md5('abc\\0def')", "900150983CD24FB0D6963F7D28E17F72"},
      {"return md5({})", ""},
      {"return md5()", ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(luaL_dostring(L, c.chunk), 0) << c.chunk << ": " << lua_tostring(L, -1);
    ASSERT_TRUE(lua_isstring(L, -1)) << c.chunk;
    EXPECT_STREQ(lua_tostring(L, -1), c.expected) << c.chunk;
    lua_pop(L, 1);
  }
  lua_close(L);
}

}  // namespace
