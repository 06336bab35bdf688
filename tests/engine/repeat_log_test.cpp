#include "engine/base/repeat_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/log_capture.h"

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(RepeatLog, ABurstWritesItsFirstLineThenOneCountLineWhenItEnds) {
  testsupport::LogCapture log;
  engine::RepeatLog repeats(10.0);
  for (int i = 0; i < 500; ++i) repeats.fail("send failed: %d", i);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "send failed: 0");  // the first failure's own text
  EXPECT_EQ(repeats.pending(), 499u);
  repeats.end();
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[1], "send failed: 0 (repeated 499 times)");
  repeats.end();                       // nothing left to report
  repeats.fail("send failed: %d", 7);  // a new burst
  EXPECT_EQ(log.lines().size(), 3u);
  EXPECT_EQ(log.lines()[2], "send failed: 7");
}

TEST(RepeatLog, ALongBurstReportsItsCountEveryIntervalAndAQuietGapStartsANewOne) {
  testsupport::LogCapture log;
  engine::RepeatLog repeats(0.05);
  // Failures 5 ms apart for about 150 ms: one burst, with a count line every 50 ms.
  for (int i = 0; i < 30; ++i) {
    repeats.fail("read failed");
    sleepMs(5);
  }
  const std::size_t during = log.lines().size();
  EXPECT_GE(during, 2u);
  EXPECT_LE(during, 6u);
  EXPECT_EQ(log.lines()[0], "read failed");
  EXPECT_EQ(log.lines()[1].rfind("read failed (repeated ", 0), 0u);
  // A failure after a gap longer than the interval closes the old burst and opens another.
  sleepMs(80);
  log.clear();
  repeats.fail("read failed again");
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "read failed again");
}

}  // namespace
