/*
 * Plays back fixed bytes to HTTP clients from one background thread. The constructor binds a
 * loopback port and starts serve, which passes one accepted connection at a time to handle; there
 * the request is collected, recorded and answered. The request list and the response are shared
 * with the test's thread under mutex_, while stop_ is an atomic flag that the loops look at
 * between waits of 20 ms, so the destructor can end them.
 */
#include "tests/support/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <strings.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Reads what is available within wait_ms; false when the peer closed or on error.
bool readSome(int fd, std::string& into, int wait_ms) {
  pollfd p{fd, POLLIN, 0};
  // A time-out returns true with nothing added, so callers get to test their stop flag and
  // deadline before trying again.
  if (poll(&p, 1, wait_ms) <= 0) return true;
  char buf[4096];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return false;
  into.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::size_t contentLength(const std::string& header) {
  std::size_t pos = 0;
  while ((pos = header.find("\r\n", pos)) != std::string::npos) {
    // Moves past the line end to the next header; the request line is skipped because it has no
    // line end before it.
    pos += 2;
    static const char kName[] = "content-length:";
    if (header.size() - pos >= sizeof kName - 1 &&
        strncasecmp(header.c_str() + pos, kName, sizeof kName - 1) == 0)
      return std::strtoul(header.c_str() + pos + sizeof kName - 1, nullptr, 10);
  }
  return 0;
}

void sendAll(int fd, const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    // Without MSG_NOSIGNAL, a client that has hung up would end the whole test process with
    // SIGPIPE.
    ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace

RawHttpServer::RawHttpServer(std::string response, RawHttpOptions options)
    : options_(options), response_(std::move(response)) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in addr lets the kernel pick a free port; getsockname then writes the chosen one back
  // into addr.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error_ = std::string("bind/listen: ") + std::strerror(errno);
    close(fd);
    return;
  }
  port_ = ntohs(addr.sin_port);
  listen_fd_ = fd;
  // Started last, because serve reads listen_fd_ without a lock.
  thread_ = std::thread(&RawHttpServer::serve, this);
}

RawHttpServer::~RawHttpServer() {
  stop_ = true;
  // The thread must be gone before its listening socket is closed.
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
}

std::string RawHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void RawHttpServer::setResponse(std::string response) {
  std::lock_guard<std::mutex> lock(mutex_);
  response_ = std::move(response);
}

std::string RawHttpServer::cutResponse(int status, std::size_t declared_length,
                                       const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
         std::to_string(declared_length) + "\r\nConnection: close\r\n\r\n" + body;
}

void RawHttpServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    handle(fd);
    close(fd);
  }
}

void RawHttpServer::handle(int fd) {
  std::string request;
  auto deadline = Clock::now() + std::chrono::seconds(2);
  std::size_t header_end = std::string::npos;
  while (!stop_ && Clock::now() < deadline) {
    if (!readSome(fd, request, 20)) break;
    if (header_end == std::string::npos) header_end = request.find("\r\n\r\n");
    // With the blank line found at 50 and a Content-Length of 10, the request is complete at 50 +
    // 4 + 10 = 64 bytes.
    if (header_end != std::string::npos &&
        request.size() >= header_end + 4 + contentLength(request.substr(0, header_end + 2)))
      break;
  }
  std::string response;
  {
    // Released before sending, so a slow client can't block requests() or setResponse().
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    response = response_;
  }
  sendAll(fd, response);
  if (!options_.hold_open) return;
  std::string ignored;
  while (!stop_ && readSome(fd, ignored, 20)) ignored.clear();
}

}  // namespace testsupport
