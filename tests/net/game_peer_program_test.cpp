// build/bin/rr_game_peer as the demo starts it, driven by the real client.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/i_lua_net_callback.h"
#include "net/network1.h"
#include "net/packet_cutter.h"
#include "tests/net/recording_callback.h"
#include "tests/support/temp_dir.h"

// POSIX leaves this declaration to the program; it is passed on so that the peer inherits the
// test's environment.
extern char** environ;

namespace {

std::string inflate(const std::string& body) {
  std::string out(net::ILuaNetCallback::kInflateBufferSize, '\0');
  // A negative result means the body did not inflate; it becomes a text that no expected body
  // equals, so the comparison fails visibly.
  const long n = net::ILuaNetCallback::inflateBody(body.data(), static_cast<unsigned>(body.size()),
                                                   &out[0], out.size());
  return n < 0 ? "<corrupt>" : out.substr(0, static_cast<std::size_t>(n));
}

TEST(GamePeerProgram, GreetsBurstsAndEchoesCompressedThenExitsWithItsClient) {
  const std::string program = std::string(RR_BINARY_DIR) + "/bin/rr_game_peer";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "rr_game_peer is not built";
  testsupport::TempDir dir;
  const std::string port_file = dir.file("port");
  // Port 0 lets the system choose a free port, and the peer reports the number through the port
  // file.
  const char* argv[] = {program.c_str(), "--port", "0", "--port-file", port_file.c_str(),
                        "--echo", "--greet", "--burst", "3", "--compress", "--once", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv),
                        environ), 0);
  std::string port_text;
  for (int i = 0; i < 300 && port_text.empty(); ++i) {
    port_text = testsupport::readFile(port_file);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(port_text.empty());
  const auto port = static_cast<unsigned short>(std::stoi(port_text));

  nettest::Record record;
  net::Network1 network(new nettest::RecordingCallback(&record));
  ASSERT_TRUE(network.connect("127.0.0.1", port, 2000));
  // The greeting and three bursts make four packets; waiting for them first ensures the echo is
  // the fifth.
  ASSERT_TRUE(nettest::pump(network, [&] { return record.packets.size() >= 4; }, 3000));
  // The literal is split because \x02ab would be read as one hex escape, and the length is given
  // because the first byte is zero.
  ASSERT_TRUE(network.sendPacket(300, "\x00\x02" "ab", 4));
  ASSERT_TRUE(nettest::pump(network, [&] { return record.packets.size() >= 5; }, 3000));

  ASSERT_EQ(record.packets.size(), 5u);
  EXPECT_EQ(record.packets[0].id, 1);
  EXPECT_TRUE(record.packets[0].compressed);
  // A 2-byte length, the 7 letters and a 4-byte integer make 13 bytes.
  EXPECT_EQ(inflate(record.packets[0].body), std::string("\x00\x07welcome\x00\x00\x00\x01", 13));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(record.packets[1 + i].id, 1000 + i);
    EXPECT_EQ(inflate(record.packets[1 + i].body),
              std::string("\x00\x07", 2) + "burst " + std::to_string(i));
  }
  EXPECT_EQ(record.packets[4].id, 300);
  EXPECT_EQ(inflate(record.packets[4].body), std::string("\x00\x02" "ab", 4));

  network.manualDisconnect();
  nettest::pumpFor(network, 30);
  // -1 does not count as a normal exit, so a peer still running after 300 waits of 10 ms gets
  // killed and reaped below.
  int status = -1;
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!WIFEXITED(status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "rr_game_peer did not leave with its client";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
