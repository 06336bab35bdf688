/*
 * Checks PathTool's static functions by comparing literal inputs with exact results. The string
 * and path tests work in memory, while most of the disk tests build their files inside a TempDir
 * of their own, so no test depends on what another left behind. Where a function reports through
 * the log as well as its return value, a LogCapture is created before the call and searched
 * afterwards.
 */
#include "update/path_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using update::PathTool;
using Tokens = std::vector<std::string>;

// Empty text gives one empty token, yet text made only of delimiters gives none.
TEST(PathTool, StringSplitFollowsItsStepRules) {
  const struct {
    const char* text;
    // A set of single characters, not one separator string: with ";=" both ';' and '=' split.
    const char* delims;
    // Zero means no limit. Otherwise it bounds the splitting steps, and the unsplit rest becomes
    // the last token: "a,b,c,d" with 2 gives "a", "b" and "c,d".
    unsigned max;
    // When true, each run of delimiters comes back as one token of its own, so ";;" stays
    // together.
    bool keep;
    Tokens expected;
  } cases[] = {
      {"/a//b/", "/", 0, false, {"a", "b"}},
      {"", "/", 0, false, {""}},
      {"///", "/", 0, false, {}},
      {"abc", "/", 0, false, {"abc"}},
      {"a b\tc", " \t", 0, false, {"a", "b", "c"}},
      {"a,b,c,d", ",", 2, false, {"a", "b", "c,d"}},
      {",a,b", ",", 1, false, {"a,b"}},  // the skipped leading delimiter counts as a step
      {"a=1;;b=2", ";=", 0, true, {"a", "=", "1", ";;", "b", "=", "2"}},
      {"a;;", ";", 0, true, {"a", ";;"}},
      // A huge maximum used to reserve room for that many tokens and throw bad_alloc.
      {"a,b", ",", 0x80000000u, false, {"a", "b"}},
      {"a,b", ",", 0xFFFFFFFFu, false, {"a", "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathTool::StringSplit(c.text, c.delims, c.max, c.keep), c.expected)
        << "'" << c.text << "' max " << c.max;
  }
}

TEST(PathTool, StringHelpers) {
  // Replaced text is not scanned again, otherwise a replacement that contains the pattern would
  // never end.
  EXPECT_EQ(PathTool::StringReplace("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(PathTool::StringReplace("a.b.c", ".", "/"), "a/b/c");
  // An empty pattern leaves the text unchanged.
  EXPECT_EQ(PathTool::StringReplace("abc", "", "x"), "abc");
  EXPECT_EQ(PathTool::NormalizePath("ui\\main\\a.png"), "ui/main/a.png");
  // The last two bytes are one UTF-8 letter; only ASCII letters are lowered, so they must survive
  // intact.
  std::string s = "MiXeD\xC3\x89";
  PathTool::StringToLowerCase(s);
  EXPECT_EQ(s, "mixed\xC3\x89");

  std::string t = " \t x y \r\t";
  // The first flag trims the left end and the second the right. The next call works on this
  // result, and the inner space stays in both.
  PathTool::StringTrim(t, false, true);
  EXPECT_EQ(t, " \t x y");
  PathTool::StringTrim(t, true, false);
  EXPECT_EQ(t, "x y");
}

TEST(PathTool, StartWithLowerCasesOnlyTheTextHead) {
  EXPECT_TRUE(PathTool::StringStartWith("HtTp://host/a", "http://", true));
  // The prefix itself is not lowered, so callers that ignore case must pass it in lower case.
  EXPECT_FALSE(PathTool::StringStartWith("HtTp://host/a", "HTTP://", true));
  EXPECT_FALSE(PathTool::StringStartWith("HtTp://host/a", "http://", false));
  EXPECT_TRUE(PathTool::StringStartWith("script/a.lua", "script/", false));
  // An empty prefix counts as no match.
  EXPECT_FALSE(PathTool::StringStartWith("script/a.lua", "", false));
  EXPECT_FALSE(PathTool::StringStartWith("ab", "abc", true));
}

TEST(PathTool, PathsBreakJoinAndResolve) {
  EXPECT_EQ(PathTool::BreakPaths("a\\b//c/"), (Tokens{"a", "b", "c"}));
  EXPECT_EQ(PathTool::BreakPaths("HTTP://host/x/y"), (Tokens{"HTTP://", "host", "x", "y"}));
  EXPECT_EQ(PathTool::GeneratePathFromStrVec(PathTool::BreakPaths("http://host/x")),
            "http://host/x");
  EXPECT_EQ(PathTool::GetParentPath("/data/x/y.db"), "/data/x");
  EXPECT_EQ(PathTool::GetParentPath("data/x/y.db"), "data/x");
  EXPECT_EQ(PathTool::GetParentPath("y.db"), "");
  EXPECT_EQ(PathTool::CombinePath("/data/x", "../y/./z.db"), "/data/y/z.db");
  // The first ".." cancels "a"; the second has nothing left to cancel and is dropped, leaving "b".
  EXPECT_EQ(PathTool::CombinePath("a", "../../b"), "b");
  EXPECT_EQ(PathTool::CombinePath("a/b", "c"), "a/b/c");
}

TEST(PathTool, CreatesEveryMissingDirectory) {
  testsupport::TempDir dir;
  EXPECT_TRUE(PathTool::CreateDirectoryInDisk(dir.path() + "/a/b\\c//d/"));
  struct stat st;
  ASSERT_EQ(::stat((dir.path() + "/a/b/c/d").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // An existing directory counts as success, so callers need not check first.
  EXPECT_TRUE(PathTool::CreateDirectoryInDisk(dir.path() + "/a/b"));  // already there

  testsupport::writeFile(dir.file("file"), "x");
  // A plain file in the middle of the path cannot become a directory.
  EXPECT_FALSE(PathTool::CreateDirectoryInDisk(dir.path() + "/file/sub"));
}

TEST(PathTool, RefusesDirectoryPathsOf1024CharactersOrMore) {
  testsupport::TempDir dir;
  std::string path = dir.path();
  while (path.size() < 1000) path += "/" + std::string(60, 'd');
  path = path.substr(0, 1023);
  ASSERT_NE(path.back(), '/');
  EXPECT_TRUE(PathTool::CreateDirectoryInDisk(path));
  EXPECT_TRUE(PathTool::IsFileExsit(path));
  EXPECT_FALSE(PathTool::CreateDirectoryInDisk(path + "/e"));
  EXPECT_FALSE(PathTool::IsFileExsit(path + "/e"));
}

TEST(PathTool, FileQueriesAndRemoval) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("f"), "12345");
  // A nonzero start value shows that the call really writes the size.
  unsigned size = 99;
  EXPECT_TRUE(PathTool::GetFileSize(dir.file("f"), size));
  EXPECT_EQ(size, 5u);
  EXPECT_FALSE(PathTool::GetFileSize(dir.file("none"), size));
  // A failed query resets the size, which still held 5 from the call before.
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(PathTool::IsFileExsit(dir.path()));
  EXPECT_TRUE(PathTool::DeleteFileInDisk(dir.file("f")));
  EXPECT_FALSE(PathTool::IsFileExsit(dir.file("f")));
  EXPECT_FALSE(PathTool::DeleteFileInDisk(dir.file("f")));
}

TEST(PathTool, SaveDataReplacesTheFileAndCreatesItsDirectories) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/x/y/z.bin";
  ASSERT_TRUE(PathTool::SaveDataToFile(path, "long old content", 16));
  // The shorter second save proves truncation: overwriting in place would leave "newg old
  // content".
  ASSERT_TRUE(PathTool::SaveDataToFile(path, "new", 3));
  EXPECT_EQ(testsupport::readFile(path), "new");
  // A directory in the way cannot be replaced.
  EXPECT_FALSE(PathTool::SaveDataToFile(dir.path() + "/x", "a", 1));
}

TEST(PathTool, CopyFileToTargetLogsEachOutcome) {
  testsupport::TempDir dir;
  testsupport::LogCapture log;
  const std::string target = dir.path() + "/deep/er/t.pkdb";
  EXPECT_TRUE(PathTool::CopyFileToTarget("abcd", 4, target));
  EXPECT_TRUE(log.contains("PathTool::CopyFileToTarget Succeeded!!!  tar_path:" + target));
  EXPECT_EQ(testsupport::readFile(target), "abcd");

  // Empty data is reported as a failure, with the same message as a failed write.
  EXPECT_FALSE(PathTool::CopyFileToTarget("", 0, target));
  EXPECT_TRUE(log.contains("PathTool::CopyFileToTarget failed!!!  tar_path:" + target));

  testsupport::writeFile(dir.file("plain"), "x");
  // The parent is a plain file, so the target cannot be opened, and that case has its own message.
  const std::string blocked = dir.file("plain") + "/t.pkdb";
  EXPECT_FALSE(PathTool::CopyFileToTarget("abcd", 4, blocked));
  EXPECT_TRUE(log.contains("PathTool::CopyFileToTarget open tar_path failed:" + blocked));
}

TEST(PathTool, CopyFileToTargetReportsAFullDisk) {
  // The write lands in the stdio buffer; only the close discovers that the device is full.
  if (!PathTool::IsFileExsit("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testsupport::LogCapture log;
  // Four bytes fit in the buffer, so a copy that ignored the result of the close would return true
  // here.
  EXPECT_FALSE(PathTool::CopyFileToTarget("abcd", 4, "/dev/full"));
  EXPECT_TRUE(log.contains("PathTool::CopyFileToTarget failed!!!  tar_path:/dev/full"));
}

}  // namespace
