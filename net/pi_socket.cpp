#include "net/pi_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace net {

int PISocket::Startup() {
  signal(SIGPIPE, SIG_IGN);
  return 0;
}

int PISocket::Cleanup() { return 0; }

int PISocket::Socket(int family, int type, int protocol) { return ::socket(family, type, protocol); }

// Waits for writability with poll rather than select: a descriptor number above FD_SETSIZE
// would write past an fd_set, and a process with many open files can get one.
static bool waitWritable(int fd, unsigned timeLimit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeLimit);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLOUT, 0};
    // poll takes an int: a limit beyond it (about 24 days) waits in int-sized steps instead
    // of turning negative, which would mean no limit at all.
    const auto ms = std::min<long long>(left.count(), std::numeric_limits<int>::max());
    const int n = ::poll(&p, 1, ms > 0 ? static_cast<int>(ms) : 0);
    if (n > 0) return (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
    if (n == 0) {
      if (ms < left.count()) continue;  // a clamped step ran out, the limit has not
      errno = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) return false;
  }
}

int PISocket::Connect(const sockaddr* address, unsigned timeLimit) {
  const int fd = Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd < 0) return -1;
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    Close(fd);
    return -1;
  }
  ::connect(fd, address, sizeof(sockaddr_in));
  int pending = -1;
  socklen_t len = sizeof(pending);
  if (waitWritable(fd, timeLimit) && GetSockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) == 0 &&
      pending == 0) {
    return fd;
  }
  const int saved = pending > 0 ? pending : errno;
  Close(fd);
  errno = saved;
  return -1;
}

bool PISocket::ParseAddress(const char* host, unsigned short port, sockaddr_in* out) {
  if (host == nullptr || out == nullptr) return false;
  std::memset(out, 0, sizeof(*out));
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  return inet_pton(AF_INET, host, &out->sin_addr) == 1;
}

int PISocket::Connect(const char* host, unsigned short port, unsigned timeLimit) {
  sockaddr_in addr;
  if (!ParseAddress(host, port, &addr)) {
    errno = EINVAL;
    return -1;
  }
  return Connect(reinterpret_cast<const sockaddr*>(&addr), timeLimit);
}

int PISocket::Close(int fd) { return fd < 0 ? 0 : ::close(fd); }

int PISocket::Close2(int fd) { return fd < 0 ? 0 : ::shutdown(fd, SHUT_RDWR); }

ssize_t PISocket::Send(int fd, const void* data, size_t length, int flags) {
  return ::send(fd, data, length, flags | MSG_NOSIGNAL);
}

ssize_t PISocket::Recv(int fd, void* buffer, size_t length, int flags) {
  return ::recv(fd, buffer, length, flags);
}

int PISocket::Available(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

int PISocket::Errno() { return errno; }

int PISocket::Ioctl(int fd, unsigned long request, void* argument) {
  return ::ioctl(fd, request, argument);
}

int PISocket::GetSockopt(int fd, int level, int option, void* value, socklen_t* length) {
  return ::getsockopt(fd, level, option, value, length);
}

}  // namespace net
