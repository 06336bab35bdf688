/*
 * Checks the engine log's line limit, the keeping of the previous run's text and the flushing
 * rhythm, by capturing output or reading log.txt back from a temporary directory.
 */
#include "engine/base/log.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(Log, OneCallIsOneLineCutAtTheLimit) {
  testsupport::LogCapture capture;
  std::string longText(engine::kMaxLogLength + 100, 'x');
  engine::log("%s", longText.c_str());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].size(), engine::kMaxLogLength);
}

TEST(Log, KeepsAnEarlierLongFileAndRewritesIt) {
  testsupport::TempDir dir;
  std::string earlier(70000, 'e');
  testsupport::writeFile(dir.file("log.txt"), earlier);
  engine::setLogDirectory(dir.path());
  engine::log("first line of this run");
  // A single line is below the ten that force a flush, so the file is closed before it is read.
  engine::closeLogFile();
  // Of the 70000 earlier bytes, 65535 are kept.
  EXPECT_EQ(engine::previousLogText().size(), 65535u);
  EXPECT_EQ(testsupport::readFile(dir.file("log.txt")), "first line of this run\n");
  engine::setLogDirectory("");
}

TEST(Log, FileIsFlushedAfterEveryTenthLine) {
  testsupport::TempDir dir;
  engine::setLogDirectory(dir.path());
  std::string expected;
  for (int i = 1; i <= 9; ++i) {
    engine::log("line %d", i);
    expected += "line " + std::to_string(i) + "\n";
  }
  // Nine lines are still buffered; the tenth writes out all ten.
  EXPECT_EQ(testsupport::readFile(dir.file("log.txt")), "");
  engine::log("line 10");
  expected += "line 10\n";
  EXPECT_EQ(testsupport::readFile(dir.file("log.txt")), expected);
  engine::closeLogFile();
  engine::setLogDirectory("");
}

}  // namespace
