// Both connection strategies against a real game peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "net/network1.h"
#include "net/network2.h"
#include "net/packet_cutter.h"
#include "tests/net/closed_port.h"
#include "tests/net/recording_callback.h"
#include "tests/support/game_peer.h"

namespace {

using nettest::closedPort;
using nettest::pump;
using nettest::pumpFor;
using nettest::Record;
using nettest::RecordingCallback;
using testsupport::GamePeer;

std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7) & 0xFF);
  return s;
}

template <class N>
class NetworkTest : public ::testing::Test {
 protected:
  NetworkTest() : peer(net::PacketCutter::headerMask()) {}

  void make() { network = std::make_unique<N>(new RecordingCallback(&record)); }

  // Starts the peer, connects and waits for onConnect(true) and the peer's accept.
  void connectToPeer(unsigned timeLimit = 2000) {
    ASSERT_TRUE(peer.start());
    make();
    ASSERT_TRUE(network->connect("127.0.0.1", peer.port(), timeLimit));
    ASSERT_TRUE(pump(*network, [&] { return record.connects > 0; }, 3000));
    ASSERT_TRUE(record.last_connect_ok);
    ASSERT_TRUE(peer.waitForClient(2000));
  }

  static constexpr bool kSelect = std::is_same<N, net::Network1>::value;

  GamePeer peer;
  Record record;
  std::unique_ptr<N> network;
};

using Strategies = ::testing::Types<net::Network1, net::Network2>;
class StrategyNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same<T, net::Network1>::value ? "Network1" : "Network2";
  }
};
TYPED_TEST_SUITE(NetworkTest, Strategies, StrategyNames);

TYPED_TEST(NetworkTest, AnnouncesItsStrategyInTheLog) {
  this->make();
  EXPECT_TRUE(this->record.logged(this->kSelect ? "[net]---------Network1 select-----------"
                                                : "[net]---------Network2 Block IO-----------"));
}

TYPED_TEST(NetworkTest, FramedMessageTravelsBothWays) {
  this->peer.setEcho(true);
  this->connectToPeer();
  ASSERT_TRUE(this->network->sendPacket(300, "ab", 2));
  ASSERT_TRUE(pump(*this->network, [&] { return this->peer.messages().size() >= 1; }, 2000));
  EXPECT_EQ(this->peer.receivedBytes(), std::string("\x00\x06\x01\x2C" "ab", 6));
  ASSERT_TRUE(pump(*this->network, [&] { return !this->record.packets.empty(); }, 2000));
  EXPECT_EQ(this->record.packets[0].id, 300);
  EXPECT_FALSE(this->record.packets[0].compressed);
  EXPECT_EQ(this->record.packets[0].body, "ab");
  EXPECT_EQ(this->record.events.front(), "connect:1");
}

TYPED_TEST(NetworkTest, RefusedConnectReportsFailureAndNoDisconnect) {
  this->make();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(this->network->connect("127.0.0.1", closedPort(), 2500));
  ASSERT_TRUE(pump(*this->network, [&] { return this->record.connects > 0; }, 3000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_FALSE(this->record.last_connect_ok);
  pumpFor(*this->network, 50);
  EXPECT_EQ(this->record.disconnects, 0);
  EXPECT_FALSE(this->network->sendPacket(1, "x", 1));  // no socket
}

TYPED_TEST(NetworkTest, SilentPeerRunsIntoTheTimeLimit) {
  ASSERT_TRUE(this->peer.startSilent());
  this->make();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(this->network->connect("127.0.0.1", this->peer.port(), 300));
  EXPECT_FALSE(this->network->connect("127.0.0.1", this->peer.port(), 300));  // attempt pending
  ASSERT_TRUE(pump(*this->network, [&] { return this->record.connects > 0; }, 3000));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(290));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
  EXPECT_FALSE(this->record.last_connect_ok);
  EXPECT_EQ(this->record.disconnects, 0);
}

TYPED_TEST(NetworkTest, ConnectIsRefusedWhileConnectedAndForHostNames) {
  this->make();
  EXPECT_FALSE(this->network->connect("localhost", 1, 100));
  EXPECT_FALSE(this->network->connect("", 1, 100));
  ASSERT_TRUE(this->peer.start());
  ASSERT_TRUE(this->network->connect("127.0.0.1", this->peer.port(), 2000));
  ASSERT_TRUE(pump(*this->network, [&] { return this->record.connects > 0; }, 3000));
  ASSERT_TRUE(this->record.last_connect_ok);
  EXPECT_FALSE(this->network->connect("127.0.0.1", this->peer.port(), 2000));
  pumpFor(*this->network, 20);
  EXPECT_EQ(this->record.connects, 1);
  EXPECT_EQ(this->peer.clientCount(), 1);
}

TYPED_TEST(NetworkTest, PeerCloseReportsDisconnectOnce) {
  this->connectToPeer();
  this->peer.closeClient();
  ASSERT_TRUE(pump(*this->network, [&] { return this->record.disconnects > 0; }, 2000));
  pumpFor(*this->network, 30);
  EXPECT_EQ(this->record.disconnects, 1);
  EXPECT_TRUE(this->record.loggedPrefix("[net]-------------- socket code onclose------------ "));
  EXPECT_TRUE(this->record.logged("[net]---------closeSocket--------"));
  EXPECT_FALSE(this->network->sendPacket(1, "x", 1));
  // The connection can be made again.
  ASSERT_TRUE(this->network->connect("127.0.0.1", this->peer.port(), 2000));
  ASSERT_TRUE(pump(*this->network, [&] { return this->record.connects > 1; }, 3000));
  EXPECT_TRUE(this->record.last_connect_ok);
}

TYPED_TEST(NetworkTest, PeerClosingMidPacketDeliversNothingOfIt) {
  this->connectToPeer();
  const std::string whole = this->peer.frame(9, pattern(500, 1));
  ASSERT_TRUE(this->peer.sendRaw(this->peer.frame(8, "first") + whole.substr(0, 200)));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  this->peer.closeClient();
  ASSERT_TRUE(pump(*this->network, [&] { return this->record.disconnects > 0; }, 2000));
  ASSERT_LE(this->record.packets.size(), 1u);
  for (const auto& p : this->record.packets) EXPECT_EQ(p.id, 8);
}

// 120 packets that arrive together leave at most 50 per update, in three updates in a row.
// With the blocking strategy the packets held back by the limit used to wait for the next
// arrival of bytes, so a server that went quiet left them undelivered.
TYPED_TEST(NetworkTest, BurstIsDeliveredFiftyPerUpdate) {
  this->connectToPeer();
  std::string burst;
  for (int i = 0; i < 120; ++i) burst += this->peer.frame(static_cast<unsigned short>(i), "0123456789");
  ASSERT_TRUE(this->peer.sendRaw(burst));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::size_t> per_update;
  std::size_t before = 0;
  for (int i = 0; i < 400 && this->record.packets.size() < 120; ++i) {
    this->network->update();
    per_update.push_back(this->record.packets.size() - before);
    before = this->record.packets.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  while (!per_update.empty() && per_update.front() == 0) per_update.erase(per_update.begin());
  ASSERT_EQ(per_update, (std::vector<std::size_t>{50, 50, 20}));
  for (int i = 0; i < 120; ++i) EXPECT_EQ(this->record.packets[i].id, i);
}

TYPED_TEST(NetworkTest, FramePacketLimitIsAdjustable) {
  this->connectToPeer();
  this->network->setFramePacket(3);
  std::string burst;
  for (int i = 0; i < 7; ++i) burst += this->peer.frame(static_cast<unsigned short>(i), "x");
  ASSERT_TRUE(this->peer.sendRaw(burst));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::size_t before = 0, most = 0;
  pump(*this->network, [&] {
    most = std::max(most, this->record.packets.size() - before);
    before = this->record.packets.size();
    return before >= 7;
  }, 2000);
  EXPECT_EQ(this->record.packets.size(), 7u);
  EXPECT_EQ(most, 3u);
}

TYPED_TEST(NetworkTest, PacketSplitOverManyReceivesIsDeliveredOnceWhole) {
  this->connectToPeer();
  const std::string body = pattern(3000, 2);
  const std::string bytes = this->peer.frame(77, body);
  std::thread sender([&] { this->peer.sendSplit(bytes, 97, 1); });
  pump(*this->network, [&] { return !this->record.packets.empty(); }, 5000);
  sender.join();
  pumpFor(*this->network, 30);
  ASSERT_EQ(this->record.packets.size(), 1u);
  EXPECT_EQ(this->record.packets[0].id, 77);
  EXPECT_EQ(this->record.packets[0].body, body);
}

TYPED_TEST(NetworkTest, NonZeroFlagsMarkTheBodyCompressed) {
  this->connectToPeer();
  ASSERT_TRUE(this->peer.sendPacket(5, "abc", true));
  ASSERT_TRUE(this->peer.sendRaw(this->peer.rawHeader(0x80, 6 + 2, 6) + "zz"));
  ASSERT_TRUE(pump(*this->network, [&] { return this->record.packets.size() >= 2; }, 2000));
  EXPECT_TRUE(this->record.packets[0].compressed);
  EXPECT_EQ(this->record.packets[0].body, GamePeer::deflate("abc"));
  EXPECT_TRUE(this->record.packets[1].compressed);
  EXPECT_EQ(this->record.packets[1].body, "zz");
}

TYPED_TEST(NetworkTest, EmptyBodyPacketIsDelivered) {
  this->connectToPeer();
  ASSERT_TRUE(this->peer.sendPacket(65535, ""));
  ASSERT_TRUE(pump(*this->network, [&] { return !this->record.packets.empty(); }, 2000));
  EXPECT_EQ(this->record.packets[0].id, 65535);
  EXPECT_EQ(this->record.packets[0].body, "");
}

// A header whose length is below its own size cannot start a packet: reading on would take
// whatever follows as packets, so the connection is closed and nothing after it is delivered.
TYPED_TEST(NetworkTest, HeaderShorterThanItselfClosesTheConnection) {
  this->connectToPeer();
  ASSERT_TRUE(this->peer.sendRaw(this->peer.frame(1, "good") + this->peer.rawHeader(0, 3, 2) +
                                 this->peer.frame(3, "after")));
  ASSERT_TRUE(pump(*this->network, [&] { return this->record.disconnects > 0; }, 2000));
  ASSERT_EQ(this->record.packets.size(), 1u);
  EXPECT_EQ(this->record.packets[0].id, 1);
  EXPECT_TRUE(this->record.logged("[net]----------packet length error---------- 3"));
}

// A length past the receive buffer can never be assembled. It used to wait for the buffer to
// fill (the peer had to send 64 KiB more) and closed with an overflow; it is a length error
// as soon as its header is in.
TYPED_TEST(NetworkTest, ALengthPastTheReceiveBufferIsALengthErrorAtOnce) {
  for (const std::uint32_t total : {65537u, 0xFFFFFFu}) {
    SCOPED_TRACE(total);
    this->record.packets.clear();
    this->record.disconnects = 0;
    this->connectToPeer();
    ASSERT_TRUE(this->peer.sendRaw(this->peer.frame(1, "good") + this->peer.rawHeader(0, total, 4) +
                                   "abc"));
    ASSERT_TRUE(pump(
        *this->network, [&] { return this->record.disconnects > 0; }, 2000));
    ASSERT_EQ(this->record.packets.size(), 1u);
    EXPECT_TRUE(this->record.logged("[net]----------packet length error---------- " +
                                    std::to_string(total)));
    this->peer.stop();
  }
}

// When the server closed after whole packets (and half of one), a disconnect dropped what the
// receive buffers held: 0 to 201 of 201 packets were lost, depending on where the close fell.
// They are delivered before onDisconnect now, 50 per update as ever.
TYPED_TEST(NetworkTest, PacketsThatArrivedBeforeThePeerClosedAreDelivered) {
  this->connectToPeer();
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    this->record.packets.clear();
    this->record.events.clear();
    std::string burst;
    for (int i = 0; i < 201; ++i)
      burst += this->peer.frame(static_cast<unsigned short>(i), pattern(40, i));
    burst += this->peer.frame(999, pattern(300, 9)).substr(0, 150);
    ASSERT_TRUE(this->peer.sendRaw(burst));
    if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    this->peer.closeClient();
    ASSERT_TRUE(pump(
        *this->network, [&] { return this->record.disconnects > round; }, 3000));
    ASSERT_EQ(this->record.packets.size(), 201u);
    for (int i = 0; i < 201; ++i) EXPECT_EQ(this->record.packets[i].id, i);
    EXPECT_EQ(this->record.events.back(), "disconnect");
    EXPECT_TRUE(
        this->record.logged("[net]----------150 bytes of a cut-off packet dropped----------"));
    ASSERT_TRUE(this->network->connect("127.0.0.1", this->peer.port(), 2000));
    ASSERT_TRUE(pump(
        *this->network, [&] { return this->record.connects > round + 1; }, 3000));
    ASSERT_TRUE(this->peer.waitForClient(2000));
  }
}

// A server that sends faster than the scripts take its packets fills the receive buffer; the
// select strategy closed then with only the "onclose" line and a stale error number. What the
// full buffers held is dropped and the disconnect reported at once: it used to wait behind the
// thousands of packets held, delivered one per update, and came after about 4.5 s.
TYPED_TEST(NetworkTest, AFullReceiveBufferSaysSoWhenItCloses) {
  this->connectToPeer();
  this->network->setFramePacket(1);
  std::string flood;
  for (int i = 0; i < 8000; ++i)
    flood += this->peer.frame(static_cast<unsigned short>(i), "0123456789");
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    this->peer.sendRaw(flood);
    sent = true;
  });
  // The scripts take nothing while the flood arrives, so the buffers are full before the first
  // packet is dispatched, however the threads are scheduled: the blocking strategy's receive
  // thread overflows on its own, the select strategy reads only when an update wakes it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!sent && !this->record.logged("[net]----------Recv buffer overflow----------") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const bool closed = pump(*this->network, [&] { return this->record.disconnects > 0; }, 5000);
  sender.join();
  ASSERT_TRUE(closed);
  EXPECT_LT(this->record.packets.size(), 10u);
  EXPECT_TRUE(this->record.logged("[net]----------Recv buffer overflow----------") ||
              this->record.logged("[net] ---processCommands buffer overflow----\n"));
  if (this->kSelect) {
    EXPECT_TRUE(
        this->record.loggedPrefix("[net]-------------- socket code onclose------------ 0 "));
  }
}

TYPED_TEST(NetworkTest, SendBufferTakes32768BytesAndOverflowCloses) {
  this->connectToPeer();
  const std::string body = pattern(32768 - 4, 3);
  ASSERT_TRUE(this->network->sendPacket(2, body.data(), static_cast<unsigned short>(body.size())));
  ASSERT_TRUE(pump(*this->network, [&] { return this->peer.messages().size() >= 1; }, 3000));
  EXPECT_EQ(this->peer.messages()[0].body, body);
  EXPECT_EQ(this->peer.receivedBytes().size(), 32768u);

  const std::string more = pattern(32768 - 3, 4);
  EXPECT_FALSE(this->network->sendPacket(2, more.data(), static_cast<unsigned short>(more.size())));
  EXPECT_TRUE(this->record.logged("[net]----------send buffer overflow----------"));
  ASSERT_TRUE(pump(*this->network, [&] { return this->record.disconnects > 0; }, 2000));
  EXPECT_FALSE(this->network->sendPacket(2, "x", 1));
}

TYPED_TEST(NetworkTest, RawSendCountsAgainstTheSameLimit) {
  this->connectToPeer();
  const std::string framed = GamePeer::clientFrame(9, "hi");
  ASSERT_TRUE(this->network->sendPacket(framed.data(), static_cast<unsigned short>(framed.size())));
  ASSERT_TRUE(pump(*this->network, [&] { return this->peer.messages().size() >= 1; }, 2000));
  EXPECT_EQ(this->peer.receivedBytes(), framed);
  const std::string big = pattern(32769, 5);
  EXPECT_FALSE(this->network->sendPacket(big.data(), static_cast<unsigned short>(big.size())));
  ASSERT_TRUE(pump(*this->network, [&] { return this->record.disconnects > 0; }, 2000));
}

// While the peer reads nothing the socket accepts sends only in part; what it did not take
// must go out later from its first unsent byte, and bytes queued meanwhile wait behind it.
TYPED_TEST(NetworkTest, PartialSendsCompleteFromTheFirstUnsentByte) {
  this->peer.setReceiveBuffer(4096);
  this->peer.setReadPaused(true);
  this->connectToPeer();
  std::string expected;
  int stuck_updates = 0;
  for (int i = 0; i < 2000 && stuck_updates < 20; ++i) {
    if (this->network->pendingSendLength() == 0) {
      stuck_updates = 0;
      const std::string body = pattern(16000, static_cast<unsigned>(i));
      ASSERT_TRUE(this->network->sendPacket(static_cast<unsigned short>(i), body.data(),
                                            static_cast<unsigned short>(body.size())));
      expected += GamePeer::clientFrame(static_cast<unsigned short>(i), body);
    } else {
      ++stuck_updates;
    }
    this->network->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(stuck_updates, 20) << "the socket never pushed back";
  this->peer.setReadPaused(false);
  ASSERT_TRUE(pump(*this->network, [&] {
    return this->peer.receivedBytes().size() >= expected.size();
  }, 20000));
  EXPECT_TRUE(this->peer.receivedBytes() == expected);
  EXPECT_EQ(this->record.disconnects, 0);
}

TYPED_TEST(NetworkTest, ManualDisconnectIsReportedOnlyBySelectStrategy) {
  this->connectToPeer();
  this->network->manualDisconnect();
  EXPECT_TRUE(pump(*this->network, [&] { return this->peer.clientClosed(); }, 2000));
  pumpFor(*this->network, 100);
  if (this->kSelect) {
    EXPECT_EQ(this->record.disconnects, 1);
  } else {
    EXPECT_EQ(this->record.disconnects, 0);
    EXPECT_TRUE(this->record.logged("[net]----------manualDisconnect---------"));
  }
  EXPECT_FALSE(this->network->sendPacket(1, "x", 1));
  // And a new connection can be made afterwards.
  ASSERT_TRUE(this->network->connect("127.0.0.1", this->peer.port(), 2000));
  ASSERT_TRUE(pump(*this->network, [&] { return this->record.connects > 1; }, 3000));
  EXPECT_TRUE(this->record.last_connect_ok);
}

TYPED_TEST(NetworkTest, DestroyingDuringAnAttemptWaitsAtMostTheTimeLimit) {
  ASSERT_TRUE(this->peer.startSilent());
  this->make();
  ASSERT_TRUE(this->network->connect("127.0.0.1", this->peer.port(), 400));
  const auto start = std::chrono::steady_clock::now();
  this->network.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(this->record.connects, 0);
}

TYPED_TEST(NetworkTest, ManualDisconnectDuringAnAttemptDropsTheConnection) {
  ASSERT_TRUE(this->peer.start());
  this->make();
  ASSERT_TRUE(this->network->connect("127.0.0.1", this->peer.port(), 2000));
  this->network->manualDisconnect();
  ASSERT_TRUE(pump(*this->network, [&] { return this->record.connects > 0; }, 3000));
  pumpFor(*this->network, 50);
  // Whatever the race with the attempt, the connection does not stay open.
  EXPECT_FALSE(this->network->sendPacket(1, "x", 1));
  EXPECT_LE(this->record.disconnects, 1);
}

// A server that greets the moment it accepts: the greeting must not reach the callback before
// the attempt's outcome does. With the blocking strategy the receive thread could mark the
// attempt finished and append the greeting while one update() stood between its two checks,
// so that update delivered the packet and only the next one reported the connect.
TYPED_TEST(NetworkTest, GreetingNeverArrivesBeforeTheConnectReport) {
  this->peer.setWelcome([&](int) { return this->peer.frame(1, "hello"); });
  ASSERT_TRUE(this->peer.start());
  for (int round = 0; round < 50; ++round) {
    nettest::Record record;
    {
      TypeParam network(new RecordingCallback(&record));
      ASSERT_TRUE(network.connect("127.0.0.1", this->peer.port(), 2000));
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (record.packets.empty() && std::chrono::steady_clock::now() < deadline) {
        network.update();
      }
      ASSERT_FALSE(record.packets.empty());
      ASSERT_EQ(record.events.front(), "connect:1") << "round " << round;
    }
    this->peer.closeClient();
  }
}

TYPED_TEST(NetworkTest, GarbageNeverCrashesAndNeverYieldsOutOfBoundsPackets) {
  this->connectToPeer();
  std::string junk;
  unsigned x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    junk.push_back(static_cast<char>(x >> 16));
  }
  std::thread sender([&] { this->peer.sendSplit(junk, 4000, 1); });
  // Random headers announce lengths far beyond the receive buffer (or below the header), so
  // the stream always ends in a close.
  EXPECT_TRUE(pump(*this->network, [&] { return this->record.disconnects > 0; }, 5000));
  this->peer.closeClient();
  sender.join();
  for (const auto& p : this->record.packets) EXPECT_LE(p.body.size(), 65536u - 6);
}

}  // namespace

namespace {

// Scripts retry from their failure callback; the retry must start a fresh attempt although the
// update that reports the failure is still running.
class RetryingCallback : public nettest::RecordingCallback {
 public:
  RetryingCallback(nettest::Record* record, net::INetwork** network, unsigned short port)
      : RecordingCallback(record), network_(network), port_(port) {}
  void onConnect(bool ok) override {
    RecordingCallback::onConnect(ok);
    if (!ok && !retried_) {
      retried_ = true;
      retry_started = (*network_)->connect("127.0.0.1", port_, 2000);
    }
  }
  bool retry_started = false;

 private:
  net::INetwork** network_;
  unsigned short port_;
  bool retried_ = false;
};

template <class N>
void retryFromCallback() {
  testsupport::GamePeer peer(net::PacketCutter::headerMask());
  ASSERT_TRUE(peer.start());
  nettest::Record record;
  net::INetwork* raw = nullptr;
  auto* callback = new RetryingCallback(&record, &raw, peer.port());
  N network(callback);
  raw = &network;
  ASSERT_TRUE(network.connect("bad host", 1, 100) == false);
  ASSERT_TRUE(network.connect("127.0.0.1", closedPort(), 2000));
  ASSERT_TRUE(nettest::pump(network, [&] { return record.connects >= 2; }, 3000));
  EXPECT_TRUE(callback->retry_started);
  EXPECT_EQ(record.events, (std::vector<std::string>{"connect:0", "connect:1"}));
  EXPECT_TRUE(peer.waitForClient(2000));
}

TEST(Network1, ConnectFromTheFailureCallbackStartsAFreshAttempt) { retryFromCallback<net::Network1>(); }
TEST(Network2, ConnectFromTheFailureCallbackStartsAFreshAttempt) { retryFromCallback<net::Network2>(); }

}  // namespace
