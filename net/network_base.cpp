/*
 * Runs the main-thread half of a connection, while the strategy's threads do the socket work. The
 * threads report through atomic flags, which update() turns into callbacks. Received bytes go from
 * the worker buffer through mergeReceived() to the main buffer and on to dispatchReceived(); sent
 * bytes collect in main_send_ until the strategy takes them.
 */
#include "net/network_base.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

#include "net/i_net_callback.h"
#include "net/net_log.h"
#include "net/packet_cutter.h"
#include "net/pi_socket.h"

namespace net {

NetworkBase::NetworkBase(INetCallback* callback, const char* banner)
    : worker_recv_(new char[kRecvBufferSize]),
      main_recv_(new char[kRecvBufferSize]),
      callback_(callback),
      main_send_(new char[kSendBufferSize]),
      frame_packet_(kDefaultFramePacket),
      mask_(PacketCutter::headerMask()) {
  PISocket::Startup();
  netLog(callback_, "%s", banner);
}

// The strategy's destructor has stopped its threads by now.
NetworkBase::~NetworkBase() {
  delete callback_;
  callback_ = nullptr;
  PISocket::Cleanup();
  // Buffers may have been swapped since construction, main_send_ even with the strategy's own, so
  // those two must keep the same size and allocation; each pointer still owns one array.
  delete[] worker_recv_;
  delete[] main_recv_;
  delete[] main_send_;
}

// EINTR counts too: an interrupted call moved no bytes and can be repeated.
bool NetworkBase::wouldBlock(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

void NetworkBase::tuneSocket(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  int size = static_cast<int>(kRecvBufferSize);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
}

bool NetworkBase::connect(const char* host, unsigned short port, unsigned timeLimit) {
  // connecting_ stays set until update() reports the attempt, so a second connect() is refused
  // even after the thread has finished.
  if (running_ || connecting_) return false;
  connecting_ = true;
  sockaddr_in addr;
  if (!PISocket::ParseAddress(host, port, &addr)) {
    connecting_ = false;
    return false;
  }
  // The old threads write the lengths and flags reset below, so they are joined first. A host that
  // fails to parse returns before this and leaves the held bytes alone.
  stopThreads();
  worker_recv_len_ = main_recv_len_ = main_send_len_ = 0;
  drop_received_ = false;
  ++generation_;
  address_ = addr;
  port_ = addr.sin_port;
  time_limit_ = timeLimit;
  stop_ = false;
  // Cleared before the thread starts, since a quick attempt may set it at once.
  finished_ = false;
  try {
    startAttempt();
  } catch (const std::system_error& e) {
    netLog(callback_, "[net]----------cannot start the connect thread: %s----------", e.what());
    connecting_ = false;
    return false;
  }
  return true;
}

void NetworkBase::update() {
  if (in_update_) return;
  in_update_ = true;
  if (finished_.exchange(false)) {
    connecting_ = false;
    const bool ok = socket_ >= 0;
    // A failed attempt, or a connection lost before this update, is reported by onConnect(false)
    // alone.
    if (!ok) disconnected_ = false;
    callback_->onConnect(ok);
  }
  // Read afresh, because onConnect() may have closed the socket.
  if (socket_ < 0) {
    if (disconnected_ && !deliverLeftovers()) {
      if (disconnected_.exchange(false)) callback_->onDisconnect();
    }
  } else {
    updateConnected();
  }
  in_update_ = false;
}

void NetworkBase::dispatchReceived() {
  if (main_recv_len_ == 0) return;
  std::uint32_t bad = 0;
  const auto r = PacketCutter::dispatch(main_recv_, &main_recv_len_, frame_packet_, mask_,
                                        callback_, &generation_, &bad);
  if (r == PacketCutter::kCorrupt) {
    netLog(callback_, "[net]----------packet length error---------- %u", bad);
    // After a bad length the start of the next packet is unknown, so the remaining bytes are
    // useless.
    main_recv_len_ = 0;
    closeOnError();
  }
}

bool NetworkBase::deliverLeftovers() {
  if (drop_received_) {
    main_recv_len_ = 0;
    return false;
  }
  const unsigned generation = generation_;
  const std::size_t before = main_recv_len_;
  const bool waiting = takeLeftovers();
  // With 300 bytes in main and 50 taken from the worker, before is 300 and held is 350; a length
  // below 350 after the dispatch means packets were consumed.
  const bool took = main_recv_len_ != before;
  const std::size_t held = main_recv_len_;
  dispatchReceived();
  // A script that connected again from a packet callback has moved on: the ended connection
  // is not reported after the new attempt began.
  if (generation_ != generation) {
    disconnected_ = false;
    return true;
  }
  Packet next;
  const bool whole = main_recv_len_ > 0 && PacketCutter::cut(main_recv_, main_recv_len_, mask_,
                                                             &next) == PacketCutter::kPacket;
  const bool progressed = took || main_recv_len_ != held;
  // Bytes left with the worker justify another update only if this one took or consumed something;
  // otherwise the same state would repeat every frame and onDisconnect() would never come.
  if (whole || (progressed && waiting)) return true;
  if (main_recv_len_ > 0) {
    netLog(callback_, "[net]----------%u bytes of a cut-off packet dropped----------",
           static_cast<unsigned>(main_recv_len_));
    main_recv_len_ = 0;
  }
  return false;
}

// The caller must keep the worker off its buffer, as the pointer itself may change. An empty main
// buffer is swapped without copying; with 100 bytes held and 50 arriving, the 50 land at offset
// 100 and the length becomes 150.
bool NetworkBase::mergeReceived() {
  if (main_recv_len_ == 0) {
    std::swap(main_recv_, worker_recv_);
    main_recv_len_ = worker_recv_len_;
  } else if (main_recv_len_ + worker_recv_len_ > kRecvBufferSize) {
    return false;
  } else {
    std::memcpy(main_recv_ + main_recv_len_, worker_recv_, worker_recv_len_);
    main_recv_len_ += worker_recv_len_;
  }
  worker_recv_len_ = 0;
  return true;
}

// True means queued, not sent. A packet that does not fit closes the whole connection instead of
// being skipped.
bool NetworkBase::sendPacket(unsigned short id, const char* data, unsigned short length) {
  if (socket_ < 0) return false;
  if (data == nullptr && length > 0) return false;
  if (main_send_len_ + length + kClientHeaderSize > kSendBufferSize) {
    netLog(callback_, "[net]----------send buffer overflow----------");
    closeOnError();
    return false;
  }
  // The length written counts the header too: 10 data bytes give 10 + kClientHeaderSize.
  PacketCutter::writeClientHeader(main_send_ + main_send_len_, id,
                                  static_cast<unsigned short>(length + kClientHeaderSize));
  if (length > 0) std::memcpy(main_send_ + main_send_len_ + kClientHeaderSize, data, length);
  main_send_len_ += length + kClientHeaderSize;
  return true;
}

// Queues the bytes as given, adding no header, so the caller supplies the framing. Zero length
// succeeds and queues nothing.
bool NetworkBase::sendPacket(const char* data, unsigned short length) {
  if (socket_ < 0) return false;
  if (data == nullptr && length > 0) return false;
  if (main_send_len_ + length > kSendBufferSize) {
    netLog(callback_, "[net]----------send buffer overflow----------");
    closeOnError();
    return false;
  }
  if (length > 0) std::memcpy(main_send_ + main_send_len_, data, length);
  main_send_len_ += length;
  return true;
}

}  // namespace net
