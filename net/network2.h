// Network2: the blocking strategy. A blocking socket, a receive thread that blocks on it and
// appends whatever arrives, and a send thread that sends each batch update() hands it.
//
// Threads and ownership:
//   main thread     main receive buffer, main send buffer, every callback but log
//   receive thread  connects; appends to the worker receive buffer under recv_mutex_
//   send thread     holds send_mutex_ except while it waits on wake_; sends the sender buffer
// update() hands a batch over only when it can take send_mutex_ without blocking.
//
// Disconnect shuts the socket down in both directions (which wakes the blocking receive);
// the descriptor itself is closed once both threads have been joined, by the next connect()
// or by destruction. manualDisconnect() sets no disconnected mark: a disconnect the scripts
// asked for is not reported back to them with this strategy.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "net/network_base.h"

namespace net {

class Network2 : public NetworkBase {
 public:
  // Takes ownership of `callback`.
  explicit Network2(INetCallback* callback);
  ~Network2() override;

  void manualDisconnect() override;

 private:
  void stopThreads() override;
  void startAttempt() override;
  void updateConnected() override;
  void closeOnError() override {
    drop_received_ = true;
    disconnect();
  }
  bool takeLeftovers() override;

  void receiveMain();
  void sendMain();
  void disconnect(bool onSendThread = false);   // any thread
  void wakeSender(bool onSendThread);

  std::thread recv_thread_;
  std::thread send_thread_;   // started by the receive thread, joined after it
  std::atomic<bool> sending_{false};
  char* sender_buf_;
  std::size_t sender_len_ = 0;
  std::atomic<bool> sender_busy_{false};
  std::mutex recv_mutex_;
  std::mutex send_mutex_;
  std::condition_variable wake_;

  bool batch_ready_ = false;          // guarded by send_mutex_
  std::atomic<bool> recv_added_{false};
  std::mutex socket_mutex_;           // opening, shutting down and closing the descriptor
  int released_fd_ = -1;              // shut down, closed after the threads are joined
};

}  // namespace net
