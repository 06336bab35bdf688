/*
 * Checks a set that holds each value once and iterates in ascending order. Insert reports whether
 * the value was new, and erase returns how many values it removed, 0 or 1.
 */
#include "core/vector_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

TEST(VectorSet, InsertOfAPresentValueReturnsFalseAndChangesNothing) {
  core::VectorSet<int> s;
  EXPECT_TRUE(s.insert(4).second);
  EXPECT_TRUE(s.insert(2).second);
  auto again = s.insert(4);
  EXPECT_FALSE(again.second);
  EXPECT_EQ(*again.first, 4);
  EXPECT_EQ(s.size(), 2u);
}

TEST(VectorSet, EraseRemovesExactlyThePresentValue) {
  core::VectorSet<int> s;
  for (int v : {5, 1, 3}) s.insert(v);
  EXPECT_EQ(s.erase(2), 0u);
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s.erase(3), 1u);
  EXPECT_EQ(s.erase(3), 0u);
  EXPECT_EQ(std::vector<int>(s.begin(), s.end()), (std::vector<int>{1, 5}));
  EXPECT_TRUE(s.find(3) == s.end());
  EXPECT_TRUE(s.contains(5));
}

TEST(VectorSet, MatchesAnOrderedSetUnderRandomChanges) {
  std::mt19937 rng(11);
  core::VectorSet<unsigned> s;
  std::set<unsigned> ref;
  for (int i = 0; i < 2000; ++i) {
    // With 2000 rounds over 200 values, inserts often meet present values and erases absent ones,
    // so both outcomes are compared with std::set.
    const unsigned v = rng() % 200;
    if (rng() % 3 == 0) {
      EXPECT_EQ(s.erase(v), ref.erase(v));
    } else {
      EXPECT_EQ(s.insert(v).second, ref.insert(v).second);
    }
  }
  EXPECT_EQ(std::vector<unsigned>(s.begin(), s.end()),
            std::vector<unsigned>(ref.begin(), ref.end()));
}

}  // namespace
