#include "tests/support/silent_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {

// Starts a non-blocking connect; true when it completed within wait_ms.
bool connectsWithin(int fd, const sockaddr_in& addr, int wait_ms) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{fd, POLLOUT, 0};
  if (poll(&p, 1, wait_ms) <= 0) return false;
  int err = 0;
  socklen_t len = sizeof err;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
  return err == 0;
}

}  // namespace

SilentServer::SilentServer(Mode mode) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Backlog 0 keeps the queue as short as the kernel allows, so a few connections fill it.
  int backlog = mode == kNeverConnect ? 0 : 64;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error_ = std::string("bind/listen: ") + std::strerror(errno);
    close(fd);
    return;
  }
  port_ = ntohs(addr.sin_port);
  if (mode == kNeverConnect) {
    // Connect until one attempt hangs: from then on the kernel drops every SYN to this port.
    bool full = false;
    for (int i = 0; i < 64 && !full; ++i) {
      int c = socket(AF_INET, SOCK_STREAM, 0);
      if (c < 0) break;
      full = !connectsWithin(c, addr, 200);
      fillers_.push_back(c);
    }
    if (!full) {
      error_ = "could not fill the listen queue";
      for (int c : fillers_) close(c);
      fillers_.clear();
      close(fd);
      return;
    }
  }
  listen_fd_ = fd;
}

SilentServer::~SilentServer() {
  for (int c : fillers_) close(c);
  if (listen_fd_ >= 0) close(listen_fd_);
}

std::string SilentServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace testsupport
