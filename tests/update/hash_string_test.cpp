/*
 * Pins two text hashes against fixed constants, against each other and against a table rebuilt
 * from its recurrence. Both return the same seed for empty text and agree on the letterless
 * sample, but fold letter case differently, so their values cannot be swapped. Their arguments are
 * also reversed: hashString takes the text first, CryptoTool::HashString the type. Types 0 to 2
 * fill the three words of a PathHashInfo.
 */
#include "update/hash_string.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "update/crypto_tool.h"
#include "update/path_tool.h"

namespace {

using update::CryptoTool;
using update::hashString;
using update::PathTool;

TEST(HashString, EmptyTextGivesTheFirstSeedForEveryType) {
  for (unsigned type = 0; type < 5; ++type) {
    EXPECT_EQ(hashString("", type), 0x7FED7FEDu) << "type " << type;
    EXPECT_EQ(CryptoTool::HashString(type, ""), 0x7FED7FEDu) << "type " << type;
  }
}

TEST(HashString, FoldsLetterCaseButKeepsSeparatorsApart) {
  EXPECT_EQ(hashString("UI/Main.png", 0), hashString("ui/main.png", 0));
  EXPECT_NE(hashString("ui/main.png", 0), hashString("ui\\main.png", 0));
  // Bytes above 0x7F are not folded: the two are different letters in any encoding we use.
  EXPECT_NE(hashString("ui/\xC3\x89.png", 0), hashString("ui/\xC3\xA9.png", 0));
}

TEST(HashString, TypesGiveDistinctWordsOfTheTriple) {
  const update::PathHashInfo info = PathTool::GetPathHashInfo("script/ui/main.lua");
  EXPECT_EQ(info.hash0, hashString("script/ui/main.lua", 0));
  EXPECT_EQ(info.hash1, hashString("script/ui/main.lua", 1));
  EXPECT_EQ(info.hash2, hashString("script/ui/main.lua", 2));
  EXPECT_NE(info.hash0, info.hash1);
  EXPECT_NE(info.hash1, info.hash2);
  update::PathHashInfo out;
  PathTool::GetPathHashInfo(out, "script/ui/main.lua");
  EXPECT_EQ(out, info);
}

TEST(HashString, KeyHashIsTheArchiveHashWithUpperCaseFolding) {
  // Known values of the archive format's hash-table and block-table keys.
  EXPECT_EQ(CryptoTool::HashString(3, "(hash table)"), 0xC3AF3770u);
  EXPECT_EQ(CryptoTool::HashString(3, "(block table)"), 0xEC83B3A3u);
  // Without letters the two folds agree; with a letter they part.
  for (unsigned type = 0; type < 3; ++type) {
    EXPECT_EQ(CryptoTool::HashString(type, "0123/_-.9"), hashString("0123/_-.9", type));
    EXPECT_NE(CryptoTool::HashString(type, "a/b.png"), hashString("a/b.png", type));
    EXPECT_EQ(CryptoTool::HashString(type, "A/B.PNG"), CryptoTool::HashString(type, "a/b.png"));
  }
}

// Types 0 to 4 each have a block of 256 table entries, so 5 is the first one rejected. Rejection
// gives 0, while null text gives the same seed as empty text.
TEST(HashString, OutOfRangeTypeAndNullTextDoNotReadOutsideTheTable) {
  EXPECT_EQ(hashString("abc", 5), 0u);
  EXPECT_EQ(CryptoTool::HashString(99, "abc"), 0u);
  EXPECT_EQ(hashString(nullptr, 0), 0x7FED7FEDu);
}

TEST(HashString, CryptTableFollowsItsGenerationRule) {
  const unsigned* table = CryptoTool::GetCryptTable();
  unsigned seed = 0x00100001;
  for (unsigned i = 0; i < 256; ++i) {
    // One seed runs through both loops, so k must stay the inner one: consecutive values land 256
    // entries apart. The first two steps give 0x2555C6 and 0x1036E2, whose low halves make
    // table[0] = 0x55C636E2.
    for (unsigned k = 0; k < 5; ++k) {
      seed = (seed * 125 + 3) % 0x2AAAAB;
      const unsigned high = (seed & 0xFFFF) << 16;
      seed = (seed * 125 + 3) % 0x2AAAAB;
      ASSERT_EQ(table[i + 256 * k], high | (seed & 0xFFFF)) << i << "," << k;
    }
  }
}

TEST(HashString, ManyThreadsHashingAtOnceAgree) {
  const unsigned expected = hashString("effect/texture/fire.png", 1);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop changes it; each thread then writes only its own slot of the
    // presized vector, so no lock is needed.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (hashString("effect/texture/fire.png", 1) != expected) ++mismatches[t];
      }
    });
  }
  // Joining first makes the counts final before they are read.
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
