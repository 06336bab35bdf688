/*
 * Checks a string that keeps short text in an array inside the object and moves longer text to the
 * heap. The tests watch length, capacity and the address of the characters to tell where the text
 * lives and when a block is kept, replaced or given back. Construction, appending and assignment
 * each size the block by their own rule, so they are tested apart. Null pointers and text taken
 * from the string itself are passed in as well.
 */
#include "core/cry_stack_string.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using String64 = core::CryStackStringT<char, 64>;
using String256 = core::CryStackStringT<char, 256>;
using String1024 = core::CryStackStringT<char, 1024>;

// True when the characters live inside the string object itself.
template <class S>
bool dataIsInsideObject(const S& s) {
  // Compares addresses, so it doesn't depend on what the string says about itself; expectPlacement
  // holds isInPlace() against it.
  const char* p = s.c_str();
  const char* obj = reinterpret_cast<const char*>(&s);
  return p >= obj && p < obj + sizeof(S);
}

// Builds a string of the given length and checks its placement twice, by the string's own flag and
// by the address.
template <class S>
void expectPlacement(std::size_t length, bool in_place, std::uint32_t capacity) {
  const std::string text(length, 'a');
  S s(text.c_str());
  EXPECT_EQ(s.length(), length);
  EXPECT_EQ(s.isInPlace(), in_place) << "length " << length;
  EXPECT_EQ(dataIsInsideObject(s), in_place) << "length " << length;
  EXPECT_EQ(s.capacity(), capacity) << "length " << length;
  EXPECT_EQ(std::string(s.c_str()), text);
}

TEST(CryStackStringT, StaysInPlaceUpToNMinusOneCharactersForEverySize) {
  // Capacity leaves out the terminator: 63 characters and the zero fill an array of 64. One more
  // character moves the text to a heap block of exactly the needed capacity, without doubling.
  expectPlacement<String64>(0, true, 63);
  expectPlacement<String64>(63, true, 63);
  expectPlacement<String64>(64, false, 64);
  expectPlacement<String256>(255, true, 255);
  expectPlacement<String256>(256, false, 256);
  expectPlacement<String1024>(1023, true, 1023);
  expectPlacement<String1024>(1024, false, 1024);
  expectPlacement<String1024>(5000, false, 5000);
}

TEST(CryStackStringT, AppendToEmptyStaysInPlace) {
  String64 s;
  s += "x";
  EXPECT_EQ(s.length(), 1u);
  EXPECT_TRUE(s.isInPlace());
  EXPECT_EQ(s.capacity(), 63u);
  EXPECT_EQ(s, "x");
}

TEST(CryStackStringT, AppendThatOutgrowsTakesMaxOfDoubleAndNeeded) {
  struct Case {
    std::size_t start, add;
    std::uint32_t capacity;
  };
  // max(2 * L, L + n): the 10 + 70 case needs 80 > 20; 60 + 10 doubles to 120.
  const Case cases[] = {{10, 70, 80}, {60, 10, 120}, {0, 64, 64}, {63, 1, 126}};
  for (const Case& c : cases) {
    // The std::string is a temporary that dies at the end of this statement, so the constructor
    // has to copy the characters.
    String64 s(std::string(c.start, 'a').c_str());
    s += std::string(c.add, 'b').c_str();
    EXPECT_EQ(s.length(), c.start + c.add) << c.start << "+" << c.add;
    EXPECT_EQ(s.capacity(), c.capacity) << c.start << "+" << c.add;
    EXPECT_FALSE(s.isInPlace());
    EXPECT_EQ(std::string(s.c_str()), std::string(c.start, 'a') + std::string(c.add, 'b'));
  }
}

TEST(CryStackStringT, GrowthIsAtLeastEightCharacters) {
  core::CryStackStringT<char, 4> s;
  s += "abcd";  // 4 > capacity 3, max(0, 4) = 4, raised to 8
  EXPECT_FALSE(s.isInPlace());
  EXPECT_EQ(s.capacity(), 8u);
  EXPECT_EQ(s, "abcd");
}

TEST(CryStackStringT, AppendUsesSpareHeapRoomWithoutReallocating) {
  String64 s(std::string(10, 'a').c_str());
  s += std::string(70, 'b').c_str();
  ASSERT_EQ(s.capacity(), 80u);
  // The block is full at 80, yet an empty or null text needs no room and must not make it grow.
  s += "";
  s += static_cast<const char*>(nullptr);
  EXPECT_EQ(s.length(), 80u);
  // Doubling leaves room: 80 -> 160, then 50 more fit in place.
  s += "c";
  ASSERT_EQ(s.capacity(), 160u);
  const char* block = s.c_str();
  // 81 + 50 = 131 characters fit in the capacity of 160, so the address must stay the same.
  s += std::string(50, 'd').c_str();
  EXPECT_EQ(s.c_str(), block);
  EXPECT_EQ(s.length(), 131u);
}

TEST(CryStackStringT, AppendOfItsOwnTextWorksInPlaceAndAcrossGrowth) {
  String64 s("abc");
  // The first character written lands on the terminator of the source, so the length has to be
  // known before copying starts.
  s += s.c_str();
  EXPECT_EQ(s, "abcabc");
  String64 big(std::string(40, 'q').c_str());
  big += big.c_str();  // the source is the in-place buffer that is being left
  EXPECT_EQ(std::string(big.c_str()), std::string(80, 'q'));
  // The heap block is full at 80 by now, so here the source lies in a heap block that is being
  // replaced.
  big += big;
  EXPECT_EQ(std::string(big.c_str()), std::string(160, 'q'));
}

TEST(CryStackStringT, AssigningNullEmptiesOnlyANonEmptyString) {
  String64 empty;
  empty = static_cast<const char*>(nullptr);
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.isInPlace());

  String64 heap(std::string(100, 'h').c_str());
  ASSERT_FALSE(heap.isInPlace());
  heap = static_cast<const char*>(nullptr);
  EXPECT_TRUE(heap.empty());
  EXPECT_TRUE(heap.isInPlace());
  // Null gives the heap block back, and the capacity is that of the inner array again.
  EXPECT_EQ(heap.capacity(), 63u);
  EXPECT_STREQ(heap.c_str(), "");
}

TEST(CryStackStringT, ShorterAssignmentReusesTheHeapBlock) {
  String64 s(std::string(100, 'h').c_str());
  const char* block = s.c_str();
  s = "0123456789";
  EXPECT_EQ(s.c_str(), block);
  // The capacity stays that of the kept block, though only 10 characters are in use.
  EXPECT_EQ(s.capacity(), 100u);
  EXPECT_EQ(s.length(), 10u);
  EXPECT_EQ(s, "0123456789");
  // The empty text also keeps the block: only a null pointer or _Free give it back.
  s = "";
  EXPECT_EQ(s.c_str(), block);
  EXPECT_TRUE(s.empty());
  s._Free();
  EXPECT_TRUE(s.isInPlace());
}

TEST(CryStackStringT, LongerAssignmentReplacesTheBlock) {
  String64 s(std::string(70, 'a').c_str());
  s = std::string(200, 'b').c_str();
  EXPECT_EQ(s.capacity(), 200u);
  EXPECT_EQ(std::string(s.c_str()), std::string(200, 'b'));
}

TEST(CryStackStringT, CopiesAreIndependentAndSizedToTheText) {
  String64 a(std::string(10, 'a').c_str());
  a += std::string(70, 'b').c_str();  // capacity 80
  String64 b(a);
  EXPECT_EQ(b, a);
  EXPECT_NE(b.c_str(), a.c_str());
  EXPECT_EQ(b.capacity(), 80u);
  String64 small("hi");
  String64 c(small);
  EXPECT_TRUE(c.isInPlace());
  c = a;
  // The new text goes into a's storage; c must keep its 80 characters, which shows that the
  // assignment above did not share the block.
  a = "changed";
  EXPECT_EQ(c.length(), 80u);
  EXPECT_EQ(a, "changed");
  c = c;
  EXPECT_EQ(c.length(), 80u);
}

TEST(CryStackStringT, ComparesByCharactersAndOrdersLikeStrcmp) {
  String64 a("apple");
  String64 b("apple");
  String64 c("banana");
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == "apple");
  EXPECT_FALSE(a == static_cast<const char*>(nullptr));
  EXPECT_TRUE(a != c);
  EXPECT_TRUE(std::less<String64>()(a, c));
  EXPECT_FALSE(std::less<String64>()(c, a));
  // Equal strings are not less than each other in either direction, which std::map needs to
  // recognise a key it already has.
  EXPECT_FALSE(std::less<String64>()(a, b));

  std::map<String64, int> m;
  m["zeta"] = 1;
  m["Alpha"] = 2;
  m["alpha"] = 3;
  std::string order;
  for (const auto& kv : m) order += std::string(kv.first.c_str()) + ",";
  // Character codes decide the order, so capital A (65) comes before small a (97).
  EXPECT_EQ(order, "Alpha,alpha,zeta,");
}

TEST(CryStackStringT, ConstructionFromNullOrEmptyIsEmptyInPlace) {
  String256 a(static_cast<const char*>(nullptr));
  String256 b("");
  EXPECT_TRUE(a.empty() && a.isInPlace());
  EXPECT_TRUE(b.empty() && b.isInPlace());
  EXPECT_EQ(a, b);
}

TEST(CharTraits, StrlenOfNullIsZero) {
  EXPECT_EQ(core::CharTraits<char>::_strlen(nullptr), 0u);
  EXPECT_EQ(core::CharTraits<char>::_strlen("abc"), 3u);
  const wchar_t wide[] = L"wide";
  // The wide length counts characters and not bytes.
  EXPECT_EQ(core::CharTraits<wchar_t>::_strlen(wide), 4u);
}

}  // namespace
