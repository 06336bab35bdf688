// libFuzzer target for HTTP answers from the update server: status line, headers and body go
// through update::HttpClient::sendRequest, the call behind the remote version file, patch and
// package downloads and the scripts' requests, both into the client's receive buffer and
// through a write function resuming at an offset, as a download to a file does.
//
// The answer comes from a real peer: a server thread on 127.0.0.1 that the client reaches as
// its HTTP proxy, so that every request of the transfer, redirects to any host included, is
// answered with the input and nothing leaves this machine.
//
// Input layout: byte 0 bit 0 = stream through a write function, bits 1..7 = its resume offset
// in KiB; the rest = the server's whole answer, sent to every request of the transfer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "update/http_client.h"

namespace {

class AnswerServer {
 public:
  AnswerServer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::abort();
    }
    port_ = ntohs(addr.sin_port);
    std::thread([this] { serve(); }).detach();
  }

  int port() const { return port_; }

  void setAnswer(const std::uint8_t* bytes, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_.assign(reinterpret_cast<const char*>(bytes), n);
  }

 private:
  void serve() {
    for (;;) {
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      timeval tv{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
      // The request ends at its blank line; the client sends no body.
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      std::string answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        answer = answer_;
      }
      std::size_t sent = 0;
      while (sent < answer.size()) {
        const ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      shutdown(fd, SHUT_WR);
      while (recv(fd, buf, sizeof(buf), 0) > 0) {
      }
      // The client is done: end without TIME_WAIT, which at thousands of transfers a second
      // would use up the loopback ports and slow every later run down.
      linger reset{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
      close(fd);
    }
  }

  int listen_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::string answer_;
};

AnswerServer& server() {
  static AnswerServer* s = [] {
    auto* created = new AnswerServer();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(created->port());
    for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "ALL_PROXY",
                             "HTTPS_PROXY", "FTP_PROXY"}) {
      setenv(name, proxy.c_str(), 1);
    }
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    return created;
  }();
  return *s;
}

struct Sink {
  const update::HttpClient* client;
  std::string bytes;
  int codes = 0;
};

unsigned Collect(void* data, unsigned size, unsigned count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  // What a download's write function asks first (any number libcurl took from the status line).
  sink->codes += sink->client->getResponseCode() == 200 ? 1 : 0;
  sink->bytes.append(static_cast<const char*>(data), static_cast<std::size_t>(size) * count);
  return size * count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  AnswerServer& peer = server();
  peer.setAnswer(data + 1, size - 1);

  update::HttpClient client;
  // The remote version file is fetched with no time-out at all; a short one here only turns a
  // slow transfer into a failed one, an endless one still trips libFuzzer's -timeout.
  client.setTimeOut(2000, 0);
  Sink sink{&client, {}, 0};
  if (data[0] & 1) client.setWriteFunc(Collect, (data[0] >> 1) * 1024, &sink);
  const bool ok = client.sendRequest("http://update.invalid/pack_version.xml", false, "", "");
  if (!(data[0] & 1) && client.getDataLength() > 0) {
    if (client.getDataLength() >= client.getDataCapacity()) __builtin_trap();
    if (client.getData()[client.getDataLength()] != 0) __builtin_trap();
  }
  if (ok) {
    const long code = client.getResponseCode();
    if (code != 200 && code != 206) __builtin_trap();  // only these count as success
  }
  return 0;
}
