/*
 * Runs the Python fault proxy as a child process and steers it over the same port that carries the
 * proxied traffic. The constructor picks a port, forks and waits until the port accepts. Only then
 * is the pid stored, so a failed start leaves error_ set and nothing for the destructor to stop.
 * fault(), clear() and requests() all go through control(), which turns any connection failure
 * into an empty answer.
 */
#include "tests/support/fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "tests/support/nginx_server.h"

namespace testsupport {

FaultProxy::FaultProxy(int upstream_port) {
  port_ = freeLoopbackPort();
  if (port_ == 0) {
    error_ = "no free loopback port";
    return;
  }
  const std::string script = std::string(RR_SOURCE_DIR) + "/tests/support/fault_proxy.py";
  const std::string listen = std::to_string(port_);
  const std::string upstream = std::to_string(upstream_port);
  const pid_t pid = fork();
  if (pid < 0) {
    error_ = std::string("fork failed: ") + std::strerror(errno);
    return;
  }
  if (pid == 0) {
    // Linux sends this signal when the forking thread ends, not just the process, hence the
    // main-thread rule.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    execlp("python3", "python3", script.c_str(), listen.c_str(), upstream.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  if (!waitForPort(port_, 10000)) {
    // pid_ is still unset, so the child must be stopped and reaped here.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    error_ = "fault proxy did not accept on port " + listen;
    return;
  }
  pid_ = pid;
}

FaultProxy::~FaultProxy() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string FaultProxy::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// One GET on a fresh connection; the body, or "" when it failed.
std::string FaultProxy::control(const std::string& path) const {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Limits each recv to five seconds, so a silent proxy cannot hang the test.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // With HTTP/1.0 the end of the answer is the closed connection, which ends the recv loop.
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
      char buf[4096];
      ssize_t n;
      while ((n = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  const std::size_t body = answer.find("\r\n\r\n");
  return body == std::string::npos ? "" : answer.substr(body + 4);
}

bool FaultProxy::fault(const std::string& query) { return control("/__fault?" + query) == "ok"; }

bool FaultProxy::clear() { return control("/__clear") == "ok"; }

std::vector<std::string> FaultProxy::requests() const {
  std::vector<std::string> lines;
  std::istringstream in(control("/__log"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace testsupport
