// INetwork: the one TCP connection to the game server, behind two interchangeable strategies
// (Network1: select, one worker; Network2: blocking receive and send threads).
//
// Wire format, server to client (every packet; big-endian):
//
//   offset  size  field
//   0       1     flags ^ mask; non-zero after unmasking: the body is a zlib stream
//   1       3     (total length incl. this 6-byte header) ^ mask per byte, 24-bit, MSB first
//   4       2     message id, not masked
//   6       n-6   body
//
// Client to server (every message; never masked or compressed):
//
//   0       2     total length incl. this 4-byte header
//   2       2     message id
//   4       n-4   body
//
// All public operations are main-thread only. Connected, disconnected and packet events reach
// the callback only from update().
#pragma once

namespace net {

class INetwork {
 public:
  virtual ~INetwork() = default;
  virtual void update() = 0;
  // Starts an attempt on a worker thread; the outcome arrives as onConnect at a later update.
  // False while connected or while an attempt is pending, and for a host that is not dotted
  // IPv4 text.
  virtual bool connect(const char* host, unsigned short port, unsigned timeLimit) = 0;
  // Frames `data` with the 4-byte client header and queues it.
  virtual bool sendPacket(unsigned short id, const char* data, unsigned short length) = 0;
  // Queues already framed bytes.
  virtual bool sendPacket(const char* data, unsigned short length) = 0;
  virtual void manualDisconnect() = 0;
  // Most packets dispatched per update (50 by default).
  virtual void setFramePacket(int count) = 0;
};

}  // namespace net
