#include "core/str_key_hash.h"

#include <gtest/gtest.h>

#include <unordered_map>

namespace {

using String64 = core::CryStackStringT<char, 64>;

// Fixed values of the archive string hash with lower-case folding; the patch store's path
// triples are made of the same values, so a change here breaks every database key.
TEST(StrKeyHash, NameHashGivesTheArchiveValues) {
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
    EXPECT_EQ(core::nameHash(c.text, 0), c.h0) << c.text;
    EXPECT_EQ(core::nameHash(c.text, 1), c.h1) << c.text;
    EXPECT_EQ(core::nameHash(c.text, 2), c.h2) << c.text;
  }
}

TEST(StrKeyHash, FoldsCaseForTheHashButKeysStayDistinct) {
  core::StrKeyHash hash;
  EXPECT_EQ(hash(String64("Position")), 0xD2D6064Eu);
  EXPECT_EQ(hash(String64("Position")), hash(String64("POSITION")));

  std::unordered_map<String64, int, core::StrKeyHash> byName;
  byName["Position"] = 1;
  byName["position"] = 2;
  EXPECT_EQ(byName.size(), 2u);
  EXPECT_EQ(byName.at("Position"), 1);
  EXPECT_EQ(byName.at("position"), 2);
  EXPECT_EQ(byName.count("Size"), 0u);
}

}  // namespace
