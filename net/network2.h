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

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "net/i_network.h"

namespace net {

class INetCallback;

class Network2 : public INetwork {
 public:
  // Takes ownership of `callback`.
  explicit Network2(INetCallback* callback);
  ~Network2() override;
  Network2(const Network2&) = delete;
  Network2& operator=(const Network2&) = delete;

  void update() override;
  bool connect(const char* host, unsigned short port, unsigned timeLimit) override;
  bool sendPacket(unsigned short id, const char* data, unsigned short length) override;
  bool sendPacket(const char* data, unsigned short length) override;
  void manualDisconnect() override;
  void setFramePacket(int count) override { frame_packet_ = count; }

  // Bytes queued by sendPacket and not yet handed to the sending thread (main thread).
  std::size_t pendingSendLength() const { return main_send_len_; }

 private:
  void receiveMain();
  void sendMain();
  void disconnect(bool onSendThread = false);   // any thread
  void wakeSender(bool onSendThread);
  void stopThreads();

  char* worker_recv_;
  std::size_t worker_recv_len_ = 0;
  char* main_recv_;
  std::size_t main_recv_len_ = 0;
  INetCallback* callback_;
  sockaddr_in address_{};
  unsigned short port_ = 0;   // network order
  unsigned time_limit_ = 0;
  std::thread recv_thread_;
  std::thread send_thread_;   // started by the receive thread, joined after it
  std::atomic<bool> running_{false};
  std::atomic<bool> sending_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> disconnected_{false};
  std::atomic<bool> connecting_{false};
  std::atomic<int> socket_{-1};
  char* main_send_;
  std::size_t main_send_len_ = 0;
  char* sender_buf_;
  std::size_t sender_len_ = 0;
  std::atomic<bool> sender_busy_{false};
  std::mutex recv_mutex_;
  std::mutex send_mutex_;
  std::condition_variable wake_;
  int frame_packet_;

  bool batch_ready_ = false;          // guarded by send_mutex_
  std::atomic<bool> recv_added_{false};
  std::mutex socket_mutex_;           // opening, shutting down and closing the descriptor
  int released_fd_ = -1;              // shut down, closed after the threads are joined
  std::atomic<bool> stop_{false};
  unsigned generation_ = 0;
  bool in_update_ = false;
  unsigned char mask_;
};

}  // namespace net
