// A benchmark that overflowed the send buffer wrote one identical "NetSend fail." line for each
// of 16,564 refused messages; a burst of refused sends now writes its first line only.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/net/script_fixture.h"
#include "tests/support/log_capture.h"

namespace {

TEST(SendFailureLog, ABurstOfRefusedSendsIsLoggedOnce) {
  nettest::scriptState();
  // Longer than the burst interval: whatever an earlier test left has ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  testsupport::LogCapture log;
  // Not connected: every Send is refused.
  ASSERT_EQ(nettest::evalLua("(function() local refused = 0\n"
                             "  for i = 1, 200 do\n"
                             "    UserMsgAdapter.WriteBegin(3)\n"
                             "    if not UserMsgAdapter.Send(0) then refused = refused + 1 end\n"
                             "  end\n"
                             "  return refused end)()"),
            "200");
  int lines = 0;
  for (const std::string& line : log.lines())
    if (line.find("NetSend fail.") != std::string::npos) ++lines;
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(log.contains("LL_ERROR: UserMsgAdapter::Send invoke EngineAdapter::NetSend fail."));
}

}  // namespace
