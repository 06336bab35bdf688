// FaultProxy: the fault-injecting HTTP proxy (tests/support/fault_proxy.py) on 127.0.0.1 in
// front of one upstream (an NginxServer), driven per test.
//
//   testsupport::FaultProxy proxy(nginx.port());
//   ASSERT_TRUE(proxy.running()) << proxy.error();
//   proxy.fault("kind=status&code=503&times=3");   // the next 3 requests get 503
//   proxy.fault("kind=cut&at=5000");                // the next body stops after 5000 bytes
//   proxy.url("/patchs/2/main.pkdb");  proxy.requests();  // "<path> range=.. if-range=.."
//
// Start it on the test's main thread; the destructor stops the process by its pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class FaultProxy {
 public:
  explicit FaultProxy(int upstream_port);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;

  // Adds a rule (the query of /__fault, see fault_proxy.py). False when the proxy did not
  // take it.
  bool fault(const std::string& query);
  // Drops every rule and the request log.
  bool clear();
  // One line per request since the last clear.
  std::vector<std::string> requests() const;

 private:
  std::string control(const std::string& path) const;

  std::string error_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testsupport
