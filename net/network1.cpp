#include "net/network1.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "net/i_net_callback.h"
#include "net/net_log.h"
#include "net/packet_cutter.h"
#include "net/pi_socket.h"

namespace net {

Network1::Network1(INetCallback* callback)
    : NetworkBase(callback, "[net]---------Network1 select-----------"),
      worker_send_(new char[kSendBufferSize]) {}

Network1::~Network1() {
  manualDisconnect();
  stopThreads();
  delete[] worker_send_;
}

void Network1::stopThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_pending_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  // The worker closes its socket on the way out; this only covers a worker that never ran.
  const int fd = socket_.exchange(-1);
  if (fd >= 0) PISocket::Close(fd);
}

void Network1::startAttempt() {
  worker_send_len_ = 0;
  wake_pending_ = false;
  worker_ = std::thread(&Network1::workerMain, this);
}

void Network1::workerMain() {
  const int fd = PISocket::Connect(reinterpret_cast<const sockaddr*>(&address_), time_limit_);
  if (fd < 0) {
    socket_ = -1;
    running_ = false;
    finished_ = true;
    return;
  }
  tuneSocket(fd);

  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_) {
    PISocket::Close(fd);
    finished_ = true;
    return;
  }
  socket_ = fd;
  busy_ = false;
  // Running is set before the attempt counts as finished, so that a connect() made after
  // onConnect(true) is refused.
  running_ = true;
  finished_ = true;
  while (running_) {
    busy_ = false;
    wake_.wait(lock, [this] { return wake_pending_ || !running_ || stop_; });
    wake_pending_ = false;
    busy_ = true;
    cycle();
    if (stop_) running_ = false;
  }
  if (socket_ >= 0) disconnect(0);
  busy_ = false;
}

void Network1::cycle() {
  const int fd = socket_;
  if (fd < 0) {
    running_ = false;
    return;
  }
  pollfd p{fd, POLLIN | POLLOUT, 0};
  const int n = ::poll(&p, 1, 0);
  if (n < 0) {
    if (errno != EINTR) disconnect(errno);
    return;
  }
  if (n == 0) return;
  if (p.revents & (POLLERR | POLLNVAL)) {
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    disconnect(err);
    return;
  }
  int err = 0;
  if ((p.revents & (POLLIN | POLLHUP)) && !receiveStep(fd, &err)) {
    disconnect(err);
    return;
  }
  if ((p.revents & POLLOUT) && !sendStep(fd)) {
    netLog(callback_, "[net]----------send  error----------");
    disconnect(errno);
  }
}

bool Network1::receiveStep(int fd, int* err) {
  const ssize_t r = PISocket::Recv(fd, worker_recv_ + worker_recv_len_,
                                   kRecvBufferSize - worker_recv_len_, 0);
  if (r == 0 || (r < 0 && !wouldBlock(errno))) {
    *err = r < 0 ? errno : 0;
    netLog(callback_, "[net]----------Recv error----------");
    return false;
  }
  if (r < 0) return true;
  worker_recv_len_ += static_cast<std::size_t>(r);
  if (worker_recv_len_ < kRecvBufferSize) return true;
  *err = 0;
  netLog(callback_, "[net]----------Recv buffer overflow----------");
  drop_received_ = true;  // set before disconnect() marks the socket closed
  return false;
}

bool Network1::sendStep(int fd) {
  std::size_t sent = 0;
  while (sent < worker_send_len_) {
    const ssize_t r = PISocket::Send(fd, worker_send_ + sent, worker_send_len_ - sent, 0);
    if (r > 0) {
      sent += static_cast<std::size_t>(r);
      continue;
    }
    const int err = errno;
    // Keep the unsent remainder; the next cycle resumes at its first byte.
    std::memmove(worker_send_, worker_send_ + sent, worker_send_len_ - sent);
    worker_send_len_ -= sent;
    return r < 0 && wouldBlock(err);
  }
  worker_send_len_ = 0;
  return true;
}

void Network1::disconnect(int err) {
  const int fd = socket_;
  if (fd < 0) return;
  netLog(callback_, "[net]-------------- socket code onclose------------ %d %d", err, fd);
  running_ = false;
  PISocket::Close(fd);
  netLog(callback_, "[net]---------closeSocket--------");
  socket_ = -1;
  busy_ = false;
  disconnected_ = true;
}

// The main thread may close the socket only while the worker waits; otherwise the worker,
// finding running cleared at the end of its cycle, closes it itself.
void Network1::closeFromMain() {
  running_ = false;
  if (mutex_.try_lock()) {
    if (!busy_) disconnect(0);
    wake_pending_ = true;
    mutex_.unlock();
    wake_.notify_all();
  }
}

void Network1::handOver() {
  if (worker_recv_len_ > 0 && !mergeReceived()) {
    netLog(callback_, "[net] ---processCommands buffer overflow----\n");
    drop_received_ = true;
    disconnect(0);
    return;
  }
  if (main_send_len_ > 0) {
    if (worker_send_len_ == 0) {
      std::swap(main_send_, worker_send_);
      worker_send_len_ = main_send_len_;
      main_send_len_ = 0;
    } else if (worker_send_len_ + main_send_len_ <= kSendBufferSize) {
      std::memcpy(worker_send_ + worker_send_len_, main_send_, main_send_len_);
      worker_send_len_ += main_send_len_;
      main_send_len_ = 0;
    }
    // Otherwise the socket has not taken the last batch yet: the main bytes wait for a later
    // update (sendPacket keeps refusing what would not fit in 32768 bytes).
  }
}

void Network1::updateConnected() {
  if (running_) {
    dispatchReceived();
    if (running_ && mutex_.try_lock()) {
      if (!busy_ && running_ && socket_ >= 0) {
        handOver();
        wake_pending_ = true;
        mutex_.unlock();
        wake_.notify_one();
      } else {
        mutex_.unlock();
      }
    }
  } else if (mutex_.try_lock()) {
    // Running was cleared without the mutex (manualDisconnect, closeFromMain) while the
    // worker held it: if that fell between the worker's check of its wait condition and its
    // wait, the worker sleeps with the socket open. Waking it again lets it see the stop,
    // close the socket and have the disconnect reported.
    wake_pending_ = true;
    mutex_.unlock();
    wake_.notify_all();
  }
}

bool Network1::takeLeftovers() {
  // The worker has left its loop or is about to: it holds the mutex until then.
  std::lock_guard<std::mutex> lock(mutex_);
  if (worker_recv_len_ > 0) mergeReceived();
  return worker_recv_len_ > 0;
}

void Network1::manualDisconnect() {
  drop_received_ = true;
  running_ = false;
  // During an attempt the worker is not running yet: make it drop the socket it gets.
  if (connecting_) stop_ = true;
  if (mutex_.try_lock()) {
    wake_pending_ = true;
    mutex_.unlock();
    wake_.notify_all();
  }
}

}  // namespace net
