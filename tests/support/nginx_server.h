// A real nginx on 127.0.0.1 for tests that need an HTTP server.
//
// Each NginxServer runs its own nginx process (/usr/sbin/nginx) as the current user, on a free
// loopback port, with a temporary prefix holding its configuration, pid file, logs and temp
// directories. It serves one root directory as static files, so ranges (206), 404 pages and
// HEAD all behave as nginx does. Locations can be slowed down with limit_rate, and raw
// directives can be added to the server block for special answers ("return 404 'gone';").
//
// limit_rate lets the first second's worth of bytes go at once and paces the rest, so a slowed
// transfer needs a body larger than bytes_per_second (4096 B/s and a 6 KiB file take about
// 0.5 s and arrive in several steps).
//
// The constructor returns once the port accepts connections or nginx has failed; check
// running() and error() (ASSERT_TRUE(server.running()) << server.error()). The destructor
// stops the process by its pid and removes the prefix.
//
//   testsupport::TempDir root;
//   testsupport::writeFile(root.file("a.bin"), "hello");
//   testsupport::NginxOptions options;
//   options.rate_limits.push_back({"/slow/", 2048});
//   testsupport::NginxServer server(root.path(), options);
//   server.url("/a.bin")  ->  "http://127.0.0.1:<port>/a.bin"
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

struct NginxRateLimit {
  std::string location;          // location prefix, e.g. "/slow/"
  std::size_t bytes_per_second;  // limit_rate
  std::size_t after_bytes = 0;   // limit_rate_after: this many bytes go at full speed first
};

struct NginxOptions {
  std::vector<NginxRateLimit> rate_limits;
  // Directives copied verbatim into the server block, after the generated locations.
  std::string extra_server_config;
};

class NginxServer {
 public:
  explicit NginxServer(const std::string& root, const NginxOptions& options = NginxOptions());
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool running() const { return pid_ > 0; }
  // Why the server is not running (empty while it is).
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by path (which should begin with '/').
  std::string url(const std::string& path = "/") const;

  std::string accessLog() const;
  // nginx writes a request's log line after it has sent the answer, so a client can see the
  // answer first: waits until the access log holds `fragment` (true) or the time runs out.
  bool waitForAccessLog(const std::string& fragment, int timeout_ms = 3000) const;
  std::string errorLog() const;
  const std::string& prefix() const { return prefix_; }

  // Stops the process (SIGTERM, then SIGKILL after 5 s) and waits for it. Idempotent.
  void stop();

  static const char* binaryPath() { return "/usr/sbin/nginx"; }

 private:
  bool startOnce(const std::string& root, const NginxOptions& options);

  std::string prefix_;
  std::string error_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 that was free a moment ago (bound to port 0, then released).
int freeLoopbackPort();

// Waits up to timeout_ms until 127.0.0.1:port accepts a TCP connection.
bool waitForPort(int port, int timeout_ms);

}  // namespace testsupport
