#include "net/network2.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "net/i_net_callback.h"
#include "net/net_log.h"
#include "net/packet_cutter.h"
#include "net/pi_socket.h"

namespace net {

namespace {
constexpr std::size_t kChunkSize = 8192;
}  // namespace

Network2::Network2(INetCallback* callback)
    : NetworkBase(callback, "[net]---------Network2 Block IO-----------"),
      sender_buf_(new char[kSendBufferSize]) {}

Network2::~Network2() {
  manualDisconnect();
  stopThreads();
  delete[] sender_buf_;
}

void Network2::wakeSender(bool onSendThread) {
  if (!onSendThread) {
    // Taking the mutex orders the flag change before the sender's predicate check, so the
    // wake cannot fall between its check and its wait.
    std::lock_guard<std::mutex> lock(send_mutex_);
  }
  wake_.notify_all();
}

void Network2::stopThreads() {
  {
    std::lock_guard<std::mutex> lock(socket_mutex_);
    stop_ = true;
    running_ = false;
    sending_ = false;
    const int fd = socket_.exchange(-1);
    if (fd >= 0) PISocket::Close2(fd);
  }
  wakeSender(false);
  if (recv_thread_.joinable()) recv_thread_.join();
  if (send_thread_.joinable()) send_thread_.join();
  if (released_fd_ >= 0) {
    PISocket::Close(released_fd_);
    released_fd_ = -1;
  }
}

void Network2::startAttempt() {
  sender_len_ = 0;
  recv_added_ = false;
  batch_ready_ = false;
  recv_thread_ = std::thread(&Network2::receiveMain, this);
}

void Network2::receiveMain() {
  netLog(callback_, "[net]----------connectThread----------");
  const int fd = PISocket::Connect(reinterpret_cast<const sockaddr*>(&address_), time_limit_);
  if (fd < 0) {
    socket_ = -1;
    finished_ = true;
    return;
  }
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    PISocket::Close(fd);
    socket_ = -1;
    finished_ = true;
    return;
  }
  tuneSocket(fd);
  {
    std::lock_guard<std::mutex> lock(socket_mutex_);
    if (stop_) {
      PISocket::Close(fd);
      finished_ = true;
      return;
    }
    socket_ = fd;
    released_fd_ = fd;
    // Set before the attempt counts as finished, so that a connect() made after
    // onConnect(true) is refused, and before the send thread exists, so that a disconnect
    // racing its start still ends it.
    running_ = true;
    sending_ = true;
  }
  try {
    send_thread_ = std::thread(&Network2::sendMain, this);
  } catch (const std::system_error& e) {
    netLog(callback_, "[net]----------cannot start the send thread: %s----------", e.what());
    finished_ = true;
    disconnect();
    return;
  }
  finished_ = true;
  std::unique_ptr<char[]> chunk(new char[kChunkSize]);
  while (running_) {
    const ssize_t r = PISocket::Recv(fd, chunk.get(), kChunkSize, 0);
    if (r > 0) {
      bool overflow = false;
      {
        std::lock_guard<std::mutex> lock(recv_mutex_);
        if (worker_recv_len_ + static_cast<std::size_t>(r) <= kRecvBufferSize) {
          std::memcpy(worker_recv_ + worker_recv_len_, chunk.get(), static_cast<std::size_t>(r));
          worker_recv_len_ += static_cast<std::size_t>(r);
          recv_added_ = true;
        } else {
          overflow = true;
        }
      }
      if (overflow) {
        // The bytes held cannot be followed by the stream's rest: they are dropped, and the
        // disconnect is not held back behind them.
        netLog(callback_, "[net]----------Recv buffer overflow----------");
        drop_received_ = true;
        disconnect();
      }
    } else if (r < 0 && wouldBlock(errno)) {
      continue;
    } else {
      netLog(callback_, "[net]----------Recv error----------");
      disconnect();
    }
  }
  if (socket_ >= 0) {
    netLog(callback_, "[net]----------Recv close loop end----------");
    disconnect();
  }
}

void Network2::sendMain() {
  std::unique_lock<std::mutex> lock(send_mutex_);
  while (sending_) {
    sender_busy_ = false;
    wake_.wait(lock, [this] { return batch_ready_ || !sending_; });
    sender_busy_ = true;
    if (!sending_) break;
    batch_ready_ = false;
    const int fd = socket_;
    std::size_t sent = 0;
    while (fd >= 0 && sent < sender_len_) {
      const ssize_t r = PISocket::Send(fd, sender_buf_ + sent, sender_len_ - sent, 0);
      if (r > 0) {
        sent += static_cast<std::size_t>(r);
      } else if (r < 0 && wouldBlock(errno)) {
        continue;
      } else {
        netLog(callback_, "[net]----------send  error----------");
        disconnect(true);
        break;
      }
    }
    sender_len_ = 0;  // a batch is sent once
  }
  sender_busy_ = false;
}

void Network2::disconnect(bool onSendThread) {
  const int err = errno;
  {
    std::lock_guard<std::mutex> lock(socket_mutex_);
    const int fd = socket_;
    if (fd < 0) return;
    netLog(callback_, "[net]-------------- socket code onclose------------ %d %d", err, fd);
    running_ = false;
    sending_ = false;
    PISocket::Close2(fd);
    netLog(callback_, "[net]---------closeSocket--------");
    socket_ = -1;
    disconnected_ = true;
  }
  wakeSender(onSendThread);
}

bool Network2::takeLeftovers() {
  std::lock_guard<std::mutex> lock(recv_mutex_);
  if (worker_recv_len_ > 0) mergeReceived();
  recv_added_ = false;
  return worker_recv_len_ > 0;
}

void Network2::manualDisconnect() {
  drop_received_ = true;
  netLog(callback_, "[net]----------manualDisconnect---------");
  {
    std::lock_guard<std::mutex> lock(socket_mutex_);
    running_ = false;
    sending_ = false;
    if (connecting_) stop_ = true;  // an attempt in progress drops the socket it gets
    const int fd = socket_;
    if (fd >= 0) {
      PISocket::Close2(fd);
      netLog(callback_, "[net]---------closeSocket--------");
      socket_ = -1;
    }
  }
  wakeSender(false);
}

void Network2::updateConnected() {
  // The receive thread may have finished the attempt and appended bytes after the check
  // above: those wait for the update that reports the attempt, so "OnNetAsyncConnected"
  // always comes before the first packet.
  if (connecting_) return;
  if (running_ && sending_) {
    if (recv_added_) {
      bool overflow = false;
      {
        std::lock_guard<std::mutex> lock(recv_mutex_);
        recv_added_ = false;
        overflow = !mergeReceived();
        worker_recv_len_ = 0;  // bytes that do not fit are dropped with the connection
      }
      if (overflow) {
        netLog(callback_, "[net] ---processCommands buffer overflow----\n");
        drop_received_ = true;
        disconnect();
        return;
      }
    }
    // Packets held back by the frame-packet limit are dispatched in the next update whether
    // or not new bytes have arrived, so a quiet server does not leave them undelivered.
    dispatchReceived();
    if (main_send_len_ > 0 && sending_ && send_mutex_.try_lock()) {
      const bool handed = !sender_busy_ && !batch_ready_ && sending_;
      if (handed) {
        std::swap(main_send_, sender_buf_);
        sender_len_ = main_send_len_;
        main_send_len_ = 0;
        batch_ready_ = true;
      }
      send_mutex_.unlock();
      if (handed) wake_.notify_all();
    }
  }
}

}  // namespace net
