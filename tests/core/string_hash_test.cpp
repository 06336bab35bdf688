#include "core/string_hash.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Fixed values of the archive string hash with lower-case folding; the patch store's path
// triples are made of the same values, so a change here breaks every database key.
TEST(StringHash, GivesTheArchiveValues) {
  struct Case {
    const char* text;
    std::uint32_t h0, h1, h2;
  };
  const Case cases[] = {
      {"", 0x7FED7FED, 0x7FED7FED, 0x7FED7FED},
      {"ui/main.png", 0xD560A2E9, 0x39C25AF0, 0x71A92879},
      {"UI/Main.png", 0xD560A2E9, 0x39C25AF0, 0x71A92879},
      {"ui\\main.png", 0xC64F67E2, 0xFFABEDA1, 0xA3612A01},
      {"Position", 0xD2D6064E, 0x075A8883, 0xF9D2212D},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::hashString(c.text, 0), c.h0) << c.text;
    EXPECT_EQ(core::hashString(c.text, 1), c.h1) << c.text;
    EXPECT_EQ(core::hashString(c.text, 2), c.h2) << c.text;
  }
}

TEST(StringHash, OutOfRangeTypeAndNullTextStayInsideTheTable) {
  EXPECT_EQ(core::hashString("abc", 5), 0u);
  EXPECT_EQ(core::hashString("abc", 0xFFFFFFFFu), 0u);
  EXPECT_EQ(core::hashString(nullptr, 0), 0x7FED7FEDu);
  // Bytes above 0x7F are used as they are, not folded and not read as negative indexes.
  EXPECT_NE(core::hashString("\xC3\x89", 0), core::hashString("\xC3\xA9", 0));
}

}  // namespace
