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

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "net/network_base.h"

namespace net {

class Network1 : public NetworkBase {
 public:
  // Takes ownership of `callback`.
  explicit Network1(INetCallback* callback);
  ~Network1() override;

  void manualDisconnect() override;

 private:
  void stopThreads() override;
  void startAttempt() override;
  void updateConnected() override;
  void closeOnError() override {
    drop_received_ = true;
    closeFromMain();
  }
  bool takeLeftovers() override;

  void workerMain();
  void cycle();            // worker, mutex_ held
  // Fails with the reason the connection ends: the peer closed, the socket failed, or the
  // receive buffer is full (logged there).
  bool receiveStep(int fd, int* err);
  bool sendStep(int fd);
  // mutex_ held: by the worker, or by the main thread while it waits. `err` is the system
  // error behind the close, 0 when there is none (the peer closed, a buffer overflowed).
  void disconnect(int err);
  void closeFromMain();
  void handOver();         // main thread, mutex_ held, worker waiting

  std::thread worker_;
  char* worker_send_;
  std::size_t worker_send_len_ = 0;
  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool wake_pending_ = false;       // guarded by mutex_
};

}  // namespace net
