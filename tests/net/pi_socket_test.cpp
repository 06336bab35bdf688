/*
 * Checks the socket helper's connect, receive and close calls with real descriptors and a steady
 * clock. The cases go from addresses rejected as text, through negative descriptors, to a loopback
 * peer that answers, a closed address and a peer that stays silent. Every failed connect returns
 * the same -1, so elapsed time is what tells an early rejection or refusal from a timeout.
 */
#include "net/pi_socket.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "net/packet_cutter.h"
#include "tests/net/closed_port.h"
#include "tests/support/game_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(PISocket, TextThatIsNotDottedIPv4FailsWithoutTouchingTheNetwork) {
  for (const char* host : {"", "localhost", "127.0.0", "127.0.0.1.5", "256.1.1.1", " 127.0.0.1"}) {
    const auto start = Clock::now();
    EXPECT_EQ(net::PISocket::Connect(host, 80, 2500), -1) << host;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50)) << host;
  }
  EXPECT_EQ(net::PISocket::Connect(static_cast<const char*>(nullptr), 80, 100), -1);
}

TEST(PISocket, NegativeDescriptorsAreIgnored) {
  EXPECT_EQ(net::PISocket::Close(-1), 0);
  EXPECT_EQ(net::PISocket::Close2(-1), 0);
  EXPECT_EQ(net::PISocket::Available(-1), 0);
  EXPECT_EQ(net::PISocket::Startup(), 0);
  EXPECT_EQ(net::PISocket::Startup(), 0);
  EXPECT_EQ(net::PISocket::Cleanup(), 0);
}

TEST(PISocket, ConnectsNonBlockingAndCountsReadableBytes) {
  testsupport::GamePeer peer(net::PacketCutter::headerMask());
  ASSERT_TRUE(peer.start());
  const int fd = net::PISocket::Connect("127.0.0.1", peer.port(), 1000);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(peer.waitForClient(1000));
  char b;
  EXPECT_EQ(net::PISocket::Recv(fd, &b, 1, 0), -1);  // non-blocking: nothing there yet
  EXPECT_TRUE(net::PISocket::Errno() == EAGAIN || net::PISocket::Errno() == EWOULDBLOCK);
  ASSERT_TRUE(peer.sendRaw("hello"));
  // Loopback delivery is asynchronous, so this polls for up to 200 rounds of 1 ms; if the bytes
  // never come, the check after the loop fails.
  for (int i = 0; i < 200 && net::PISocket::Available(fd) < 5; ++i) usleep(1000);
  EXPECT_EQ(net::PISocket::Available(fd), 5);
  EXPECT_EQ(net::PISocket::Close2(fd), 0);
  EXPECT_EQ(net::PISocket::Close(fd), 0);
}

TEST(PISocket, RefusedConnectionFailsBeforeTheTimeLimit) {
  sockaddr_in addr = nettest::closedAddress();
  const auto start = Clock::now();
  EXPECT_EQ(net::PISocket::Connect(reinterpret_cast<sockaddr*>(&addr), 2500), -1);
  // A fifth of the limit: the refusal itself has to end the wait, not the timeout.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST(PISocket, SilentPeerWaitsTheWholeTimeLimitAndNoLonger) {
  testsupport::GamePeer peer(net::PacketCutter::headerMask());
  ASSERT_TRUE(peer.startSilent());
  const auto start = Clock::now();
  EXPECT_EQ(net::PISocket::Connect("127.0.0.1", peer.port(), 2500), -1);
  const auto elapsed = Clock::now() - start;
  // Leaves 10 ms below the limit for timer rounding and, on the next line, 150 ms above it for
  // scheduling.
  EXPECT_GE(elapsed, std::chrono::milliseconds(2490));
  EXPECT_LE(elapsed, std::chrono::milliseconds(2500 + 150));
}

}  // namespace
