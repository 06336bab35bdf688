/*
 * Checks that hashing ignores letter case while key comparison does not, so names differing only
 * in case share a hash yet stay separate map entries.
 */
#include "core/str_key_hash.h"

#include <gtest/gtest.h>

#include <unordered_map>

namespace {

using String64 = core::CryStackStringT<char, 64>;

TEST(StrKeyHash, FoldsCaseForTheHashButKeysStayDistinct) {
  core::StrKeyHash hash;
  // hashString gives the same value for this text with type 0.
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
