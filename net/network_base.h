// NetworkBase: what both connection strategies share. It owns the callback, the main-thread
// receive and send buffers and the worker receive buffer, and it does everything that happens
// on the main thread alike for both: starting an attempt, reporting its outcome and the
// disconnect, dispatching the received packets and queueing what sendPacket is given.
//
// A strategy supplies its threads: how an attempt starts and how its threads are stopped, what
// an update does while connected, and how the main thread closes the connection after an
// error (a send buffer overflow, a corrupt packet).
//
// update() order, every frame:
//   1. a finished attempt: onConnect(ok)
//   2. no socket: for a connection the server (or an error of the socket) ended, the whole
//      packets that arrived before the end are dispatched first (at most frame_packet_ per
//      update, as while connected; a cut-off last packet is dropped), then onDisconnect()
//      once, then nothing more. A connection closed on request, for a corrupt stream or for
//      a full receive buffer drops what it held and reports at once.
//   3. connected: updateConnected()
// A callback that calls update() again is ignored; one that calls connect() starts a fresh
// attempt (generation_ then stops the dispatch in progress).
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>

#include "net/i_network.h"

namespace net {

class INetCallback;

class NetworkBase : public INetwork {
 public:
  ~NetworkBase() override;
  NetworkBase(const NetworkBase&) = delete;
  NetworkBase& operator=(const NetworkBase&) = delete;

  void update() final;
  bool connect(const char* host, unsigned short port, unsigned timeLimit) final;
  bool sendPacket(unsigned short id, const char* data, unsigned short length) final;
  bool sendPacket(const char* data, unsigned short length) final;
  void setFramePacket(int count) final { frame_packet_ = count; }

  // Bytes queued by sendPacket and not yet handed to the sending thread (main thread).
  std::size_t pendingSendLength() const { return main_send_len_; }

 protected:
  // Takes ownership of `callback`; `banner` is the strategy's first log line.
  NetworkBase(INetCallback* callback, const char* banner);

  // Joins every thread of the previous attempt and releases its socket (main thread).
  virtual void stopThreads() = 0;
  // Resets the strategy's own state and starts the attempt's thread; throws
  // std::system_error when the thread cannot be started.
  virtual void startAttempt() = 0;
  // The part of update() that runs while a socket is open.
  virtual void updateConnected() = 0;
  // Closes the connection from the main thread after an error; the next update reports it.
  virtual void closeOnError() = 0;
  // After the connection ended: moves what the worker still holds behind the main receive
  // buffer's bytes, when it fits (main thread; the strategy takes its worker's lock). True when
  // the worker still holds bytes that did not fit.
  virtual bool takeLeftovers() = 0;

  // Dispatches the packets in the main receive buffer (at most frame_packet_); a corrupt
  // packet is logged, the buffer dropped and the connection closed.
  void dispatchReceived();
  // Moves the worker receive buffer's bytes behind those the main buffer still holds: false
  // (both left as they are) when they would not fit.
  bool mergeReceived();
  // Step 2 of update(): true while packets of the ended connection are still to be delivered.
  bool deliverLeftovers();
  // Options every connected socket gets: no delay, a receive buffer as large as ours.
  static void tuneSocket(int fd);
  static bool wouldBlock(int err);

  char* worker_recv_;
  std::size_t worker_recv_len_ = 0;
  char* main_recv_;
  std::size_t main_recv_len_ = 0;
  INetCallback* callback_;
  sockaddr_in address_{};
  unsigned short port_ = 0;   // network order
  unsigned time_limit_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> disconnected_{false};
  std::atomic<bool> connecting_{false};
  std::atomic<int> socket_{-1};
  char* main_send_;
  std::size_t main_send_len_ = 0;
  int frame_packet_;
  std::atomic<bool> stop_{false};   // the attempt's threads must end (destruction, next connect)
  unsigned generation_ = 0;         // bumped by connect(); stops a dispatch in progress
  bool in_update_ = false;          // update() called again from inside a callback
  // What the ended connection received is dropped, not delivered (a disconnect asked for, a
  // corrupt stream, a full receive buffer). Set by any thread before the socket is marked
  // closed; cleared by connect() once the attempt's threads are joined.
  std::atomic<bool> drop_received_{false};
  unsigned char mask_;
};

}  // namespace net
