/*
 * Splits a received byte stream into whole packets, hands each one to a callback, and builds the
 * headers for both directions. dispatch calls cut at a moving position, so a packet that arrives
 * in pieces stays in the buffer until a later call finds it complete. The only thing kept between
 * calls is the mask, which headerMask settles on its first call; cut, dispatch and
 * writeServerHeader take it as an argument.
 */
#include "net/packet_cutter.h"

#include <cstdlib>
#include <cstring>

#include "engine/base/log.h"
#include "net/i_net_callback.h"

#ifndef NET_HEADER_MASK
#define NET_HEADER_MASK 0x6B
#endif

namespace net {

PacketCutter::Result PacketCutter::cut(const char* bytes, std::size_t available,
                                       unsigned char mask, Packet* out) {
  if (available < kServerHeaderSize) return kNeedMore;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned flags = b[0] ^ mask;
  // The length is 24 bits, big-endian, each byte masked on its own: with mask 0x6B, bytes 6B 6B 61
  // give 00 00 0A, a total of 10 and so a body of 4.
  const std::uint32_t total = (static_cast<std::uint32_t>(b[1] ^ mask) << 16) |
                              (static_cast<std::uint32_t>(b[2] ^ mask) << 8) |
                              static_cast<std::uint32_t>(b[3] ^ mask);
  out->total = total;
  // A packet longer than a receive buffer can never be assembled: as corrupt as one shorter
  // than its header, and known as soon as the header is in.
  if (total < kServerHeaderSize || total > kRecvBufferSize) return kBadLength;
  if (available < total) return kNeedMore;
  // Only the first four header bytes are masked; the id is plain big-endian.
  out->id = static_cast<unsigned short>((b[4] << 8) | b[5]);
  out->compressed = flags != 0;
  // Points into the caller's bytes, so the body lasts only while they stay in place.
  out->body = bytes + kServerHeaderSize;
  out->length = total - static_cast<unsigned>(kServerHeaderSize);
  return kPacket;
}

PacketCutter::DispatchResult PacketCutter::dispatch(char* buffer, std::size_t* length, int limit,
                                                   unsigned char mask, INetCallback* callback,
                                                   const unsigned* generation,
                                                   std::uint32_t* badTotal) {
  const unsigned start = *generation;
  std::size_t pos = 0;
  for (int delivered = 0; delivered < limit; ++delivered) {
    Packet p;
    const Result r = cut(buffer + pos, *length - pos, mask, &p);
    if (r == kNeedMore) break;
    if (r == kBadLength) {
      *badTotal = p.total;
      return kCorrupt;
    }
    pos += p.total;
    callback->onRecv(p.id, p.compressed, p.body, p.length);
    // After a reset, pos no longer matches the buffer or *length, so leave before touching either
    // again.
    if (*generation != start) return kInterrupted;
  }
  if (pos > 0) {
    // The ranges can overlap, hence memmove. With 30 bytes held and packets of 10 and 12
    // delivered, the last 8 move to the front.
    std::memmove(buffer, buffer + pos, *length - pos);
    *length -= pos;
  }
  return kDispatched;
}

void PacketCutter::writeClientHeader(char* out, unsigned short id, unsigned short total) {
  out[0] = static_cast<char>(total >> 8);
  out[1] = static_cast<char>(total & 0xFF);
  out[2] = static_cast<char>(id >> 8);
  out[3] = static_cast<char>(id & 0xFF);
}

void PacketCutter::writeServerHeader(char* out, unsigned char mask, bool compressed,
                                     std::uint32_t total, unsigned short id) {
  out[0] = static_cast<char>((compressed ? 1 : 0) ^ mask);
  out[1] = static_cast<char>(((total >> 16) & 0xFF) ^ mask);
  out[2] = static_cast<char>(((total >> 8) & 0xFF) ^ mask);
  out[3] = static_cast<char>((total & 0xFF) ^ mask);
  out[4] = static_cast<char>(id >> 8);
  out[5] = static_cast<char>(id & 0xFF);
}

bool PacketCutter::parseMask(const char* text, unsigned char* out) {
  if (text == nullptr) return false;
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* p = hex ? text + 2 : text;
  if (*p == '\0') return false;
  unsigned v = 0;
  for (; *p != '\0'; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') digit = *p - '0';
    else if (hex && *p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
    else if (hex && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
    else return false;
    v = v * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    // Testing after each digit keeps v small, so a long text cannot wrap round. "0x6B" goes 6,
    // then 6 * 16 + 11 = 107.
    if (v > 0xFF) return false;
  }
  *out = static_cast<unsigned char>(v);
  return true;
}

unsigned char PacketCutter::buildMask() { return static_cast<unsigned char>(NET_HEADER_MASK); }

unsigned char PacketCutter::headerMask() {
  // A function-local static is initialised once even when several threads arrive here together.
  static const unsigned char mask = [] {
    unsigned char m = buildMask();
    const char* env = std::getenv("GAME_NET_HEADER_MASK");
    if (env != nullptr && !parseMask(env, &m)) {
      engine::log("[net]----------bad GAME_NET_HEADER_MASK '%s', using 0x%02X----------", env,
                  static_cast<unsigned>(buildMask()));
      m = buildMask();
    }
    return m;
  }();
  return mask;
}

}  // namespace net
