// NetManager and its script callbacks, driven the way the game drives them: a script connects,
// the frame loop calls update(), "OnNetRecv" reads fields with ReadFMT, and UserMsgAdapter
// sends through the process-wide manager. Real TCP against the game peer on 127.0.0.1.
#include "net/net_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "net/i_lua_net_callback.h"
#include "net/network1.h"
#include "net/network2.h"
#include "net/packet_cutter.h"
#include "net/user_msg_adapter.h"
#include "tests/net/script_fixture.h"
#include "tests/support/game_peer.h"
#include "tests/support/log_capture.h"

namespace {

using nettest::evalLua;
using nettest::hex;
using nettest::runLua;
using testsupport::GamePeer;

// Called by the script inside OnNetRecv, so the length is read while that message is the current
// one. The returned 1 is the number of Lua results.
int lengthProbe(lua_State* L) {
  lua_pushinteger(L, net::UserMsgAdapter::recvLength());
  return 1;
}

// Script side of the game: every callback is recorded as text in EVENTS; "OnNetRecv" reads
// the message with the format in FORMAT[id] (when set) and keeps the values in VALUES[id].
const char* kScript = R"(
EVENTS = {}
VALUES = {}
FORMAT = {}
LENGTHS = {}
function OnNetAsyncConnected(ok, a, b)
  EVENTS[#EVENTS + 1] = 'connect:' .. tostring(ok) .. ',' .. a .. ',' .. b
end
function OnNetDisconnect(a)
  EVENTS[#EVENTS + 1] = 'disconnect:' .. a
end
function OnNetRecv(id, a)
  EVENTS[#EVENTS + 1] = 'recv:' .. id .. ',' .. a
  LENGTHS[id] = NET_TEST_LENGTH()
  if FORMAT[id] then VALUES[id] = {UserMsgAdapter.ReadFMT(FORMAT[id])} end
end
function eventText() return table.concat(EVENTS, ' ') end
)";

// The manager outlives each test while the peer and the log capture are new every time, so a test
// must leave the connection closed and the event list empty for the next one. Callbacks reach the
// script only while update() runs, which is why the helpers keep calling it.
class NetManagerTest : public ::testing::Test {
 protected:
  // Both ends need the same header mask, or the packet headers would not match.
  NetManagerTest() : peer(net::PacketCutter::headerMask()) {}

  void SetUp() override {
    lua_State* L = nettest::scriptState();
    lua_register(L, "NET_TEST_LENGTH", lengthProbe);
    // Running the script again replaces its tables, so formats and values from an earlier test are
    // gone.
    ASSERT_TRUE(runLua(kScript));
    ASSERT_TRUE(runLua("mgr = NetManager:getInstance()"));
    manager = net::NetManager::getInstance();
  }

  void TearDown() override {
    manager->disconnect();
    // The disconnect is reported during a later update(); pumping here lets it arrive before the
    // events are cleared, so it does not show up in the next test.
    pumpFor(60);
    runLua("EVENTS = {}");
  }

  // The condition is a Lua expression evaluated after each update(); evalLua gives text, hence the
  // comparison with "true".
  bool pumpUntil(const std::string& condition, int timeout_ms = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      manager->update();
      if (evalLua(condition) == "true") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return evalLua(condition) == "true";
  }
  void pumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      manager->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void connectScript() {
    ASSERT_TRUE(peer.start());
    // True only says that the attempt has started; its outcome comes later as the first event.
    ASSERT_EQ(evalLua("mgr:connect('127.0.0.1', " + std::to_string(peer.port()) + ", 2000)"),
              "true");
    ASSERT_TRUE(pumpUntil("#EVENTS >= 1"));
    ASSERT_EQ(evalLua("EVENTS[1]"), "connect:true,1,1");
    ASSERT_TRUE(peer.waitForClient(2000));
    // Drops the connect event, so the tests can count their own events from 1.
    runLua("EVENTS = {}");
  }

  GamePeer peer;
  net::NetManager* manager = nullptr;
  testsupport::LogCapture log;
};

TEST_F(NetManagerTest, ScriptMessageLeavesWithTheExactBytesAndComesBackReadable) {
  peer.setEcho(true);
  connectScript();
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteBegin(300)"), "true");
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteFMT('s', 'ab')"), "true");
  EXPECT_EQ(evalLua("UserMsgAdapter.Send(0)"), "true");
  // Setting the format after Send is early enough: the echo can reach OnNetRecv only through the
  // update() calls that follow.
  ASSERT_TRUE(runLua("FORMAT[300] = 's'"));
  ASSERT_TRUE(pumpUntil("VALUES[300] ~= nil"));
  // 00 08 is the whole packet with its 4 header bytes, 01 2C is id 300, and 00 02 is the string
  // length before "ab".
  EXPECT_EQ(hex(peer.receivedBytes()), "00 08 01 2C 00 02 61 62");
  EXPECT_EQ(evalLua("VALUES[300][1]"), "ab");
  EXPECT_EQ(evalLua("eventText()"), "recv:300,1");
  // Send does not reset the buffer: a second Send repeats the message.
  EXPECT_EQ(evalLua("UserMsgAdapter.Send(0)"), "true");
  ASSERT_TRUE(pumpUntil("#EVENTS >= 2"));
  EXPECT_EQ(hex(peer.receivedBytes()), "00 08 01 2C 00 02 61 62 00 08 01 2C 00 02 61 62");
}

TEST_F(NetManagerTest, UpdateCalledFromTheScriptDeliversToo) {
  connectScript();
  ASSERT_TRUE(peer.sendPacket(12, std::string("\x00\x00\x00\x2A", 4)));
  ASSERT_TRUE(runLua("FORMAT[12] = 'i'"));
  // Here OnNetRecv runs while the script is itself inside mgr:update(), so the callback is nested
  // in a Lua call.
  for (int i = 0; i < 2000 && evalLua("VALUES[12] ~= nil") != "true"; ++i) {
    ASSERT_TRUE(runLua("mgr:update()"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(evalLua("VALUES[12][1]"), "42");
}

TEST_F(NetManagerTest, CompressedBodyIsInflatedUpToTheBufferSize) {
  connectScript();
  const std::size_t kMax = net::ILuaNetCallback::kInflateBufferSize;
  std::string fits("\x00\x05hello", 7);
  // Seven bytes hold the string, and the rest up to the limit is 0x01, so the C read after the s
  // gives 1. One more byte makes too_big exceed the buffer by exactly one.
  fits.resize(kMax, '\x01');
  std::string too_big = fits + "x";
  ASSERT_TRUE(runLua("FORMAT[1] = 'sC' FORMAT[3] = 'C'"));
  ASSERT_TRUE(peer.sendPacket(1, fits, true));
  ASSERT_TRUE(peer.sendPacket(2, too_big, true));
  ASSERT_TRUE(peer.sendRaw(peer.rawHeader(1, 6 + 5, 4) + "notzl"));  // flagged, not zlib
  // TCP keeps the order, so once message 3 has been read, the three before it have been handled or
  // dropped.
  ASSERT_TRUE(peer.sendPacket(3, std::string("\x07", 1)));
  ASSERT_TRUE(pumpUntil("VALUES[3] ~= nil"));
  // The script sees the inflated length, not the compressed size that travelled.
  EXPECT_EQ(evalLua("LENGTHS[1]"), std::to_string(kMax));
  EXPECT_EQ(evalLua("VALUES[1][1] .. VALUES[1][2]"), "hello1");
  // The oversized and the corrupt bodies were dropped without a script call; the connection
  // carries on.
  EXPECT_EQ(evalLua("eventText()"), "recv:1,1 recv:3,1");
  EXPECT_EQ(evalLua("VALUES[3][1]"), "7");
}

TEST_F(NetManagerTest, FailedConnectReportsFalseAndNeverDisconnect) {
  ASSERT_TRUE(peer.start());
  const unsigned short port = peer.port();
  peer.stop();  // nothing listens there now
  EXPECT_EQ(evalLua("mgr:connect('127.0.0.1', " + std::to_string(port) + ", 2000)"), "true");
  ASSERT_TRUE(pumpUntil("#EVENTS >= 1"));
  // Leaves time for a stray disconnect event, which the exact comparison below would catch.
  pumpFor(50);
  EXPECT_EQ(evalLua("eventText()"), "connect:false,1,1");
}

TEST_F(NetManagerTest, PeerCloseReachesTheScript) {
  connectScript();
  peer.closeClient();
  ASSERT_TRUE(pumpUntil("#EVENTS >= 1"));
  EXPECT_EQ(evalLua("eventText()"), "disconnect:1");
}

TEST_F(NetManagerTest, ScriptDisconnectIsReportedWithTheSelectStrategy) {
  connectScript();
  ASSERT_TRUE(runLua("mgr:disconnect()"));
  ASSERT_TRUE(pumpUntil("#EVENTS >= 1"));
  EXPECT_EQ(evalLua("eventText()"), "disconnect:1");
  // The event alone shows only the local side; this checks that the socket was really closed
  // towards the peer.
  EXPECT_TRUE(peer.waitForClientClosed(2000));
}

TEST_F(NetManagerTest, OversizedSendFailsAndClosesTheConnection) {
  connectScript();
  ASSERT_EQ(evalLua("UserMsgAdapter.WriteBegin(9)"), "true");
  // The packet comes to 4 + 2 + 32763 = 32769 bytes, one above 32768. The message buffer still
  // accepts it, so the refusal comes from the send.
  ASSERT_EQ(evalLua("UserMsgAdapter.WriteFMT('s', string.rep('z', 32763))"), "true");
  EXPECT_EQ(evalLua("UserMsgAdapter.Send(0)"), "false");
  EXPECT_TRUE(log.contains("[net]----------send buffer overflow----------"));
  EXPECT_TRUE(log.contains("LL_ERROR: UserMsgAdapter::Send invoke EngineAdapter::NetSend fail."));
  ASSERT_TRUE(pumpUntil("#EVENTS >= 1"));
  EXPECT_EQ(evalLua("eventText()"), "disconnect:1");
}

TEST_F(NetManagerTest, BindingsCheckTheirArgumentsWithoutDisturbingTheConnection) {
  // select('#') counts the results: 0 means that the binding returned nothing at all, which
  // differs from nil or false.
  EXPECT_EQ(evalLua("select('#', mgr:connect('127.0.0.1', 1))"), "0");
  EXPECT_TRUE(log.contains("connect has wrong number of arguments: 2, was expecting 3 \n"));
  EXPECT_EQ(evalLua("select('#', mgr:connect('127.0.0.1', 'port', 100))"), "0");
  // A wrong argument count is only logged and the script runs on; a wrong self, tested below,
  // raises a Lua error.
  EXPECT_TRUE(runLua("mgr:update(1) mgr:disconnect(2)"));
  EXPECT_TRUE(log.contains("update has wrong number of arguments: 1, was expecting 0 \n"));
  EXPECT_TRUE(log.contains("disconnect has wrong number of arguments: 1, was expecting 0 \n"));
  // A host name is refused at once with false and produces no event, while a refused port returns
  // true and reports its failure later.
  EXPECT_EQ(evalLua("mgr:connect('localhost', 1, 100)"), "false");
  // A type passed after the first call is ignored and the existing manager comes back.
  EXPECT_EQ(evalLua("NetManager:getInstance() == NetManager:getInstance(2)"), "true");
  std::string error;
  EXPECT_FALSE(runLua("NetManager.update({})", &error));
  EXPECT_NE(error.find("ferror in function 'lua_net_NetManager_update'."), std::string::npos)
      << error;
  EXPECT_FALSE(runLua("NetManager.getInstance({})", &error));
  EXPECT_NE(error.find("ferror in function 'lua_net_NetManager_getInstance'."), std::string::npos)
      << error;
  pumpFor(20);
  EXPECT_EQ(evalLua("eventText()"), "");
}

// The strategy is chosen by the very first getInstance of the process, so these run in a
// fresh child process each.
TEST(NetManagerStrategy, FirstGetInstanceWithTypeTwoSelectsBlockingForTheRun) {
  // The threadsafe style starts the test program anew for the child; a plain fork would inherit a
  // manager that earlier tests had already created.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The parent sees only the exit code, so all checks are folded into it. Asking for type 1 at the
  // end must still give the blocking strategy chosen first.
  EXPECT_EXIT(
      {
        nettest::scriptState();
        const bool first = runLua("a = NetManager:getInstance(2) b = NetManager:getInstance()");
        const bool same = evalLua("a == b") == "true";
        const bool blocking =
            dynamic_cast<net::Network2*>(net::NetManager::getInstance(1)->network()) != nullptr;
        std::exit(first && same && blocking ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(NetManagerStrategy, SendBeforeAnyGetInstanceCreatesTheSelectStrategy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With no connection the send fails, but it has created the manager on the way. peekInstance is
  // used to look, since getInstance would create one itself and prove nothing. The log check shows
  // that Send really ran, as a false from WriteBegin would give the same text.
  EXPECT_EXIT(
      {
        nettest::scriptState();
        testsupport::LogCapture capture;
        const bool refused = evalLua("UserMsgAdapter.WriteBegin(1) and UserMsgAdapter.Send(0)") == "false";
        net::NetManager* existing = net::NetManager::peekInstance();
        const bool select =
            existing && dynamic_cast<net::Network1*>(existing->network()) != nullptr;
        const bool logged =
            capture.contains("LL_ERROR: UserMsgAdapter::Send invoke EngineAdapter::NetSend fail.");
        std::exit(refused && select && logged ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
