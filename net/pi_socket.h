// PISocket: the thin, stateless layer over IPv4 TCP sockets that both connection strategies
// use. No host names are resolved: addresses are dotted IPv4 text. Every failure is -1 (0 for
// Available) with the reason left in the thread's errno; nothing is logged here, the callers
// log. Any thread may call any operation.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace net {

class PISocket {
 public:
  // Ignores SIGPIPE process-wide so that writing to a socket whose peer has gone returns an
  // error instead of ending the process. Safe to call more than once. Returns 0.
  static int Startup();
  static int Cleanup();

  static int Socket(int family, int type, int protocol);
  // Connects with a time limit in milliseconds. Returns the connected descriptor, left in
  // non-blocking mode, or -1 (a refused connection and a time-out are not told apart).
  static int Connect(const sockaddr* address, unsigned timeLimit);
  // `host` must be dotted IPv4 text; anything else gives -1 without touching the network.
  static int Connect(const char* host, unsigned short port, unsigned timeLimit);
  static int Close(int fd);
  // Shuts the socket down in both directions; the descriptor stays open.
  static int Close2(int fd);
  static ssize_t Send(int fd, const void* data, size_t length, int flags);
  static ssize_t Recv(int fd, void* buffer, size_t length, int flags);
  // Bytes readable without blocking; 0 when the request fails.
  static int Available(int fd);
  static int Errno();
  static int Ioctl(int fd, unsigned long request, void* argument);
  static int GetSockopt(int fd, int level, int option, void* value, socklen_t* length);

  // Parses dotted IPv4 text into `out` (network order). False for anything else.
  static bool ParseAddress(const char* host, unsigned short port, sockaddr_in* out);
};

}  // namespace net
