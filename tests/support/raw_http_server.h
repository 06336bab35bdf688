// A scripted HTTP peer on 127.0.0.1 for answers a real server will not give: a body cut off
// mid-way, a body that stalls, a malformed status line.
//
// One thread accepts connections one after another. For each it reads the request (the
// header, then a body of Content-Length bytes if announced, waiting at most 2 s for it),
// records it, writes the scripted response bytes and then closes the connection, or with
// hold_open keeps it open without sending more until the client closes it or the server stops
// (the next connection waits until then).
//
//   testsupport::RawHttpServer server(
//       testsupport::RawHttpServer::cutResponse(200, 1000, std::string(300, 'x')));
//   ASSERT_TRUE(server.running()) << server.error();
//   ... request server.url("/file") ...; the client sees 300 of 1000 promised bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct RawHttpOptions {
  bool hold_open = false;  // after the response, keep the connection open and silent
};

class RawHttpServer {
 public:
  explicit RawHttpServer(std::string response, RawHttpOptions options = RawHttpOptions());
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  bool running() const { return listen_fd_ >= 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;

  // Every request received so far (header and body bytes as sent by the client).
  std::vector<std::string> requests() const;
  // The response for connections accepted from now on.
  void setResponse(std::string response);

  // "HTTP/1.1 <status> X\r\nContent-Length: <declared>\r\nConnection: close\r\n\r\n" + body.
  // With declared > body.size() the client sees the connection drop mid-body.
  static std::string cutResponse(int status, std::size_t declared_length, const std::string& body);

 private:
  void serve();
  void handle(int fd);

  RawHttpOptions options_;
  std::string error_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string response_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace testsupport
