/*
 * Checks how the byte stream from the server is cut into packets, without opening a socket. Fixed
 * vectors pin down the mask syntax, both header layouts and the lengths that are refused. A
 * randomized test then appends chunks to a buffer and dispatches after each one, comparing what
 * the recording callback received with what was framed. Last, child processes check where the
 * header mask comes from, because a process keeps the first value it reads.
 */
#include "net/packet_cutter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/net/recording_callback.h"
#include "tests/support/game_peer.h"

namespace {

using net::PacketCutter;

// The whole text must be a number from 0 to 255. Cases such as " 5", "-1" and "0x-5" matter
// because strtoul-style parsing skips leading blanks and accepts a sign, even after a prefix has
// been stripped.
TEST(PacketCutter, MaskSettingAcceptsDecimalAndHexOnly) {
  struct Case {
    const char* text;
    bool ok;
    unsigned value;
  };
  const Case cases[] = {
      {"107", true, 107}, {"0x6B", true, 0x6B}, {"0X6b", true, 0x6B}, {"0", true, 0},
      {"255", true, 255}, {"0xff", true, 255},  {"256", false, 0},    {"0x100", false, 0},
      {"", false, 0},     {"0x", false, 0},     {"-1", false, 0},     {"12a", false, 0},
      {" 5", false, 0},   {"0x-5", false, 0},
  };
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a parser that returns true without writing fails, even
    // for "0".
    unsigned char out = 0xAA;
    EXPECT_EQ(PacketCutter::parseMask(c.text, &out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
    }
  }
}

TEST(PacketCutter, UnmasksLengthAndFlagsButNotTheId) {
  const unsigned char mask = 0x6B;
  // flags 0, total 0x000009, id 0x1234 on the wire
  const char bytes[] = {static_cast<char>(0x00 ^ mask), static_cast<char>(0x00 ^ mask),
                        static_cast<char>(0x00 ^ mask), static_cast<char>(0x09 ^ mask),
                        0x12, 0x34, 'a', 'b', 'c', 'X'};
  // The total of 9 counts the 6 header bytes, leaving a 3-byte body; the trailing 'X' belongs to
  // the next packet. With 8 bytes the body is one short, and with 5 not even the header is
  // complete.
  net::Packet p;
  ASSERT_EQ(PacketCutter::cut(bytes, sizeof(bytes), mask, &p), PacketCutter::kPacket);
  EXPECT_EQ(p.id, 0x1234);
  EXPECT_FALSE(p.compressed);
  EXPECT_EQ(p.total, 9u);
  EXPECT_EQ(std::string(p.body, p.length), "abc");
  EXPECT_EQ(PacketCutter::cut(bytes, 8, mask, &p), PacketCutter::kNeedMore);
  EXPECT_EQ(PacketCutter::cut(bytes, 5, mask, &p), PacketCutter::kNeedMore);

  // 0xFF45 is 65349, which still fits the receive buffer, so a lone header means waiting for more.
  // The total is filled in even though no packet came out.
  char big[6];
  PacketCutter::writeServerHeader(big, mask, true, 0x00FF45, 7);
  ASSERT_EQ(PacketCutter::cut(big, 6, mask, &p), PacketCutter::kNeedMore);
  EXPECT_EQ(static_cast<unsigned char>(big[2]), 0xFF ^ mask);  // most significant first
  EXPECT_EQ(p.total, 0xFF45u);
  // Shorter than its header, or longer than a receive buffer can ever hold.
  for (std::uint32_t total : {0u, 1u, 5u, 65537u, 0x012345u, 0xFFFFFFu}) {
    PacketCutter::writeServerHeader(big, mask, false, total, 7);
    EXPECT_EQ(PacketCutter::cut(big, 6, mask, &p), PacketCutter::kBadLength) << total;
    // The refused total is still handed back, so a caller can report it.
    EXPECT_EQ(p.total, total);
  }
}

TEST(PacketCutter, ClientHeaderIsBigEndianLengthThenId) {
  char h[4];
  // The client header takes no mask: 8 becomes 00 08 and 300 becomes 01 2C.
  PacketCutter::writeClientHeader(h, 300, 8);
  EXPECT_EQ(std::string(h, 4), std::string("\x00\x08\x01\x2C", 4));
}

// Seeded random streams, cut at random points and fed through the same append-and-dispatch
// steps a connection uses: whole packets come back exactly as sent, in order, and garbage
// never yields a packet reaching outside the buffer.
TEST(PacketCutter, RandomStreamsCutIntoTheirPacketsWhateverTheChunking) {
  const unsigned char mask = PacketCutter::headerMask();
  testsupport::GamePeer framer(mask);
  // The fixed seed makes a failing round repeatable; the deadline only limits how many rounds a
  // slow build gets through.
  std::mt19937 rng(20261223);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::vector<char> buffer(net::kRecvBufferSize);
  for (int round = 0; round < 300 && std::chrono::steady_clock::now() < deadline; ++round) {
    const bool garbage = round % 3 == 2;
    std::string stream;
    std::vector<nettest::Received> sent;
    if (garbage) {
      const std::size_t n = rng() % 4000;
      for (std::size_t i = 0; i < n; ++i) stream.push_back(static_cast<char>(rng()));
    } else {
      const int count = static_cast<int>(rng() % 200);
      for (int i = 0; i < count; ++i) {
        std::string body(rng() % 300, '\0');
        for (auto& c : body) c = static_cast<char>(rng());
        const auto id = static_cast<unsigned short>(rng());
        stream += framer.frame(id, body);
        sent.push_back({id, false, body});
      }
    }
    nettest::Record record;
    nettest::RecordingCallback callback(&record);
    // `length` counts the bytes held at the front of the buffer. Dispatch lowers it by what it
    // consumed, and the next chunk is appended right behind the remainder.
    std::size_t length = 0, pos = 0;
    unsigned generation = 0;
    bool corrupt = false;
    while (pos < stream.size() && !corrupt) {
      const std::size_t chunk = std::min<std::size_t>(1 + rng() % 700, stream.size() - pos);
      if (length + chunk > buffer.size()) break;  // the connection would close here
      std::copy(stream.begin() + static_cast<long>(pos),
                stream.begin() + static_cast<long>(pos + chunk), buffer.begin() + static_cast<long>(length));
      length += chunk;
      pos += chunk;
      std::uint32_t bad = 0;
      // A small limit can leave whole packets in the buffer, so later calls must pick them up
      // before newer data.
      const int limit = 1 + static_cast<int>(rng() % 60);
      corrupt = PacketCutter::dispatch(buffer.data(), &length, limit, mask, &callback,
                                       &generation, &bad) == PacketCutter::kCorrupt;
      // `length` is unsigned, so consuming more than was held would wrap to a huge value and fail
      // here.
      ASSERT_LE(length, buffer.size());
    }
    // Delivers what the limits held back once the stream has ended. A valid round has at most 199
    // packets, so four calls of 50 are enough.
    for (int i = 0; i < 100 && !corrupt; ++i) {
      std::uint32_t bad = 0;
      corrupt = PacketCutter::dispatch(buffer.data(), &length, 50, mask, &callback, &generation,
                                       &bad) == PacketCutter::kCorrupt;
    }
    if (!garbage) {
      ASSERT_FALSE(corrupt);
      ASSERT_EQ(record.packets.size(), sent.size());
      for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(record.packets[i].id, sent[i].id);
        EXPECT_EQ(record.packets[i].body, sent[i].body);
      }
      // Valid streams end on a packet boundary, so a leftover byte would mean a miscounted length.
      EXPECT_EQ(length, 0u);
    } else {
      for (const auto& p : record.packets) EXPECT_LE(p.body.size(), buffer.size() - 6);
    }
  }
}

}  // namespace

namespace {

// The mask is read once per process, so each setting is tried in a fresh child process.
TEST(PacketCutterMask, EnvironmentOverridesTheBuildSetting) {
  // The threadsafe style runs the test binary anew for the child. A plain fork would inherit a
  // mask already read by an earlier test, and setenv would come too late.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("GAME_NET_HEADER_MASK", "0x21", 1);
        std::exit(PacketCutter::headerMask() == 0x21 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // 33 is 0x21 in decimal, so both notations must give the same mask.
  EXPECT_EXIT(
      {
        setenv("GAME_NET_HEADER_MASK", "33", 1);
        std::exit(PacketCutter::headerMask() == 33 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// 0x1FF is 511, too large for one byte, so it must be ignored as a whole rather than truncated to
// 0xFF.
TEST(PacketCutterMask, UnusableEnvironmentValueFallsBackToTheBuildSetting) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("GAME_NET_HEADER_MASK", "0x1FF", 1);
        std::exit(PacketCutter::headerMask() == PacketCutter::buildMask() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
