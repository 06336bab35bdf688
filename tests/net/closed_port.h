// An address on 127.0.0.1 where nothing listens: a port the system handed out to a socket that
// was closed again at once, so a connection to it is refused.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

inline sockaddr_in closedAddress() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return addr;
}

inline unsigned short closedPort() { return ntohs(closedAddress().sin_port); }

}  // namespace nettest
