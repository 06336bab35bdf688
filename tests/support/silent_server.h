// A loopback TCP port that never answers, for time-out tests.
//
// kAcceptNeverAnswer: the port listens and the kernel completes every handshake, but nothing is
//   ever read or sent, so a client connects and then waits for a response (total time-out).
// kNeverConnect: the listen queue is filled by the fixture itself, so the kernel drops further
//   SYNs and a client's connect never completes (connect time-out).
// Nothing is accepted in either mode; the destructor closes everything.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class SilentServer {
 public:
  enum Mode { kAcceptNeverAnswer, kNeverConnect };

  explicit SilentServer(Mode mode = kAcceptNeverAnswer);
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  bool running() const { return listen_fd_ >= 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;

 private:
  std::string error_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace testsupport
