// Network1: the select strategy. A non-blocking socket and one worker thread that performs
// exactly one poll-receive-send cycle each time update() wakes it (once per frame).
//
// Threads and ownership:
//   main thread  main receive buffer, main send buffer, every callback but log
//   worker       worker receive buffer, worker send buffer, the socket while running
// The worker holds mutex_ at all times except while it waits on wake_. update() hands bytes
// over only when it can take mutex_ without blocking and finds the worker waiting, so the main
// thread makes no system call to exchange buffers.
//
// Connection states (the function behind each transition):
//
//   Idle --connect()--> Connecting --workerMain: connected--> Connected --disconnect()--> Closed
//     ^                      |                                                            |
//     |                      +--workerMain: failed--> (onConnect(false) at next update)   |
//     +------------------ update(): onConnect / onDisconnect reported --------------------+
//
// manualDisconnect() only clears running and wakes the worker: it runs one more cycle (so the
// bytes handed over in this update still leave), leaves its loop and disconnects, and the next
// update reports onDisconnect().
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "net/i_network.h"

namespace net {

class INetCallback;

class Network1 : public INetwork {
 public:
  // Takes ownership of `callback`.
  explicit Network1(INetCallback* callback);
  ~Network1() override;
  Network1(const Network1&) = delete;
  Network1& operator=(const Network1&) = delete;

  void update() override;
  bool connect(const char* host, unsigned short port, unsigned timeLimit) override;
  bool sendPacket(unsigned short id, const char* data, unsigned short length) override;
  bool sendPacket(const char* data, unsigned short length) override;
  void manualDisconnect() override;
  void setFramePacket(int count) override { frame_packet_ = count; }

  // Bytes queued by sendPacket and not yet handed to the sending thread (main thread).
  std::size_t pendingSendLength() const { return main_send_len_; }

 private:
  void workerMain();
  void cycle();            // worker, mutex_ held
  bool receiveStep(int fd);
  bool sendStep(int fd);
  void disconnect();       // mutex_ held: by the worker, or by the main thread while it waits
  void closeFromMain();
  void handOver();         // main thread, mutex_ held, worker waiting
  void stopWorker();

  char* worker_recv_;
  std::size_t worker_recv_len_ = 0;
  char* main_recv_;
  std::size_t main_recv_len_ = 0;
  INetCallback* callback_;
  sockaddr_in address_{};
  unsigned short port_ = 0;   // network order
  unsigned time_limit_ = 0;
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> disconnected_{false};
  std::atomic<bool> connecting_{false};
  std::atomic<int> socket_{-1};
  char* main_send_;
  std::size_t main_send_len_ = 0;
  char* worker_send_;
  std::size_t worker_send_len_ = 0;
  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  int frame_packet_;

  bool wake_pending_ = false;       // guarded by mutex_
  std::atomic<bool> stop_{false};   // the worker must end (destruction, next connect)
  unsigned generation_ = 0;         // bumped by connect(); stops a dispatch in progress
  bool in_update_ = false;          // update() called again from inside a callback
  unsigned char mask_;
};

}  // namespace net
