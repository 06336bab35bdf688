// PacketCutter: cuts server-to-client packets (see i_network.h for the layout) out of a byte
// stream, and frames client-to-server headers. Stateless; any thread.
//
// The header mask byte is a deployment setting: the build's NET_HEADER_MASK, overridden at run
// time by GAME_NET_HEADER_MASK (decimal or 0x-prefixed, 0 to 255).
#pragma once

#include <cstddef>
#include <cstdint>

namespace net {

class INetCallback;

constexpr std::size_t kServerHeaderSize = 6;
constexpr std::size_t kClientHeaderSize = 4;
constexpr std::size_t kRecvBufferSize = 65536;  // each receive buffer of a connection
constexpr std::size_t kSendBufferSize = 32768;  // each send buffer: the most queued per update
constexpr int kDefaultFramePacket = 50;

struct Packet {
  unsigned short id = 0;
  bool compressed = false;
  std::uint32_t total = 0;   // header included
  const char* body = nullptr;
  unsigned length = 0;       // total - 6
};

class PacketCutter {
 public:
  enum Result {
    kPacket,     // *out holds one whole packet at the front of the bytes
    kNeedMore,   // the header or the body is not complete yet
    kBadLength,  // the total length is below the header size or above a receive buffer
                 // (such a packet can never be assembled): the stream is corrupt
  };

  // On kBadLength out->total holds the length read.
  static Result cut(const char* bytes, std::size_t available, unsigned char mask, Packet* out);

  enum DispatchResult {
    kDispatched,   // packets delivered; the rest moved to the front, *length updated
    kCorrupt,      // a header of a bad length was met; *badTotal holds its length
    kInterrupted,  // *generation changed during a callback (the buffers were reset)
  };
  // Delivers at most `limit` whole packets from the front of buffer[0, *length) to
  // callback->onRecv, then moves the undelivered bytes to the front.
  static DispatchResult dispatch(char* buffer, std::size_t* length, int limit, unsigned char mask,
                                 INetCallback* callback, const unsigned* generation,
                                 std::uint32_t* badTotal);

  // Writes the 4-byte client header for a body of `length` bytes.
  static void writeClientHeader(char* out, unsigned short id, unsigned short total);
  // Writes a 6-byte server header (what the game server sends; used by test peers and tools).
  static void writeServerHeader(char* out, unsigned char mask, bool compressed,
                                std::uint32_t total, unsigned short id);

  // The mask in force: the environment override when it parses, else the build setting.
  // Read once per process.
  static unsigned char headerMask();
  // The build setting NET_HEADER_MASK.
  static unsigned char buildMask();
  // Parses the environment form of the mask. False for anything outside 0..255.
  static bool parseMask(const char* text, unsigned char* out);
};

}  // namespace net
