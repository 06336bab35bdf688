/*
 * Checks a map that iterates in key order and, unlike std::map, accepts equal keys. A new entry
 * goes in front of older ones with its key, so insert reports success each time and find returns
 * the newest. The tests cover lookups, range and single erase, a custom ordering, and a randomised
 * comparison with a stable sort.
 */
#include "core/vector_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using Map = core::VectorMap<int, std::string>;

// Flattens the map to text in iteration order, so one comparison checks keys, values and order
// together.
std::string walk(const Map& m) {
  std::string out;
  for (const auto& e : m) out += std::to_string(e.first) + e.second + " ";
  return out;
}

TEST(VectorMap, FindOnEmptyIsEnd) {
  Map m;
  EXPECT_TRUE(m.find(1) == m.end());
  EXPECT_TRUE(m.lower_bound(1) == m.end());
}

TEST(VectorMap, EqualKeyGoesBeforeTheOlderEntriesAndFindReturnsTheNewest) {
  Map m;
  EXPECT_TRUE(m.insert({5, "old"}).second);
  auto r = m.insert({5, "new"});
  EXPECT_TRUE(r.second);
  EXPECT_EQ(r.first->second, "new");
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.find(5)->second, "new");
  m.insert({5, "newest"});
  m.insert({3, "a"});
  m.insert({7, "z"});
  EXPECT_EQ(walk(m), "3a 5newest 5new 5old 7z ");
}

TEST(VectorMap, LookupsFindTheRightEntryAmongManyKeys) {
  Map m;
  for (int k : {40, 10, 30, 20, 50}) m.insert({k, "v"});
  EXPECT_EQ(m.lower_bound(25)->first, 30);
  EXPECT_EQ(m.lower_bound(30)->first, 30);
  EXPECT_TRUE(m.lower_bound(51) == m.end());
  // 25 lies between stored keys and 5 below them, so find must not settle for the next larger
  // entry as lower_bound does.
  EXPECT_TRUE(m.find(25) == m.end());
  EXPECT_TRUE(m.find(5) == m.end());
  EXPECT_EQ(m.find(50)->first, 50);
}

TEST(VectorMap, WalksInKeyOrderWithEqualKeysNewestFirst) {
  // Reference: a stable sort by key of the entries taken in reverse insertion order.
  std::mt19937 rng(7);
  Map m;
  std::vector<std::pair<int, std::string>> inserted;
  for (int i = 0; i < 500; ++i) {
    const int key = static_cast<int>(rng() % 40);
    // The value records the insertion number, which makes the order among equal keys visible.
    inserted.push_back({key, "#" + std::to_string(i)});
    m.insert(inserted.back());
  }
  std::vector<std::pair<int, std::string>> expected(inserted.rbegin(), inserted.rend());
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  ASSERT_EQ(m.size(), expected.size());
  EXPECT_TRUE(std::equal(m.begin(), m.end(), expected.begin()));
}

TEST(VectorMap, EraseOfARangeShiftsTheTailDown) {
  Map m;
  for (int k = 1; k <= 6; ++k) m.insert({k, ""});
  // The end of the range is exclusive: lower_bound(4) points at 4, so 1, 2 and 3 go and 4 stays.
  m.erase(m.begin(), m.lower_bound(4));
  EXPECT_EQ(walk(m), "4 5 6 ");
  m.erase(m.find(5));
  EXPECT_EQ(walk(m), "4 6 ");
}

TEST(VectorMap, CustomOrderingIsHonoured) {
  core::VectorMap<int, int, std::greater<int>> m;
  for (int k : {1, 3, 2}) m.insert({k, k});
  std::vector<int> keys;
  for (const auto& e : m) keys.push_back(e.first);
  EXPECT_EQ(keys, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(m.find(2)->second, 2);
}

}  // namespace
