// The check macros: a failed check logs its tag, function and condition and returns the given
// value in a release build; a Debug build stops right there.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/check.h"
#include "tests/support/log_capture.h"

namespace {

int half(int* n) {
  RR_CHECK_V("test", n != nullptr, -1);
  return *n / 2;
}

void clear(int* n) {
  RR_CHECK("test", n);
  *n = 0;
}

TEST(Check, PassingChecksRunTheFunction) {
  int n = 8;
  EXPECT_EQ(half(&n), 4);
  clear(&n);
  EXPECT_EQ(n, 0);
}

#ifdef NDEBUG
TEST(Check, FailedCheckLogsAndReturnsTheValue) {
  testsupport::LogCapture log;
  EXPECT_EQ(half(nullptr), -1);
  clear(nullptr);
  EXPECT_TRUE(log.contains("[test] check failed in half: n != nullptr"));
  EXPECT_TRUE(log.contains("[test] check failed in clear: n"));
}
#else
TEST(CheckDeathTest, FailedCheckTrapsInADebugBuild) {
  EXPECT_DEATH(half(nullptr), "");
  EXPECT_DEATH(clear(nullptr), "");
}
#endif

}  // namespace
