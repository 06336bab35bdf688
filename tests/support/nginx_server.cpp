/*
 * Starts nginx on a temporary configuration and reports either a serving process or the reason it
 * failed. The constructor makes the prefix and calls startOnce up to five times; each attempt
 * picks a port, writes the configuration, forks and probes until the port answers or the child
 * exits. pid_ is set only after a successful probe and is what running() and stop() go by. The
 * destructor stops the process before it removes the prefix that the process writes to.
 */
#include "tests/support/nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/support/temp_dir.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// mkdtemp replaces the X characters in place, so tmpl ends up as the real path. An unset or empty
// TMPDIR means /tmp, and an empty result means failure.
std::string makePrefix() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/rrnginx.XXXXXX";
  if (!mkdtemp(&tmpl[0])) return std::string();
  return tmpl;
}

std::string buildConfig(const std::string& prefix, const std::string& root, int port,
                        const NginxOptions& options) {
  std::string c;
  // In the foreground nginx stays the forked child, so the pid from fork() is the one to signal
  // and wait for.
  c += "daemon off;\n";
  // One process: no workers that would switch user or outlive a killed master.
  c += "master_process off;\n";
  c += "worker_processes 1;\n";
  c += "pid " + prefix + "/nginx.pid;\n";
  c += "error_log " + prefix + "/error.log info;\n";
  c += "events { worker_connections 128; }\n";
  c += "http {\n";
  c += "  access_log " + prefix + "/access.log;\n";
  // These paths are moved under the prefix because the built-in ones may not be writable for an
  // ordinary user. nginx creates the last directory of each itself, but needs the parent "temp" to
  // exist.
  for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    c += std::string("  ") + t + "_temp_path " + prefix + "/temp/" + t + ";\n";
  c += "  default_type application/octet-stream;\n";
  c += "  keepalive_timeout 5;\n";
  c += "  server {\n";
  c += "    listen 127.0.0.1:" + std::to_string(port) + ";\n";
  c += "    server_name localhost;\n";
  c += "    root " + root + ";\n";
  c += "    location / { }\n";
  // A limit of {"/slow/", 2048} becomes a location /slow/ with limit_rate 2048; being the longer
  // prefix, it wins over "/" for the paths below it.
  for (const auto& r : options.rate_limits) {
    c += "    location " + r.location + " {\n";
    c += "      limit_rate " + std::to_string(r.bytes_per_second) + ";\n";
    if (r.after_bytes) c += "      limit_rate_after " + std::to_string(r.after_bytes) + ";\n";
    c += "    }\n";
  }
  if (!options.extra_server_config.empty()) c += options.extra_server_config + "\n";
  c += "  }\n";
  c += "}\n";
  return c;
}

}  // namespace

// Returns 0 on failure. The socket never listens or connects, so the port can be bound again right
// after the close.
int freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr = loopback(0);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// A closed loopback port refuses at once, hence the pause between tries. Each try uses a new
// socket, because one whose connect failed cannot be reused portably.
bool waitForPort(int port, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr = loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

NginxServer::NginxServer(const std::string& root, const NginxOptions& options) {
  // Leaving before the prefix exists means the destructor has nothing to remove.
  if (access(binaryPath(), X_OK) != 0) {
    error_ = std::string("nginx not found at ") + binaryPath() +
             " (scripts/install-deps.sh installs nginx-light)";
    return;
  }
  prefix_ = makePrefix();
  if (prefix_.empty()) {
    error_ = "cannot create a temporary prefix for nginx";
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(prefix_ + "/temp", ec);
  std::filesystem::create_directories(prefix_ + "/logs", ec);
  // The port is free when chosen but another process may take it before nginx binds; a few
  // attempts make that race harmless.
  for (int attempt = 0; attempt < 5 && !running(); ++attempt) startOnce(root, options);
}

NginxServer::~NginxServer() {
  stop();
  if (!prefix_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(prefix_, ec);
  }
}

bool NginxServer::startOnce(const std::string& root, const NginxOptions& options) {
  port_ = freeLoopbackPort();
  if (port_ == 0) {
    error_ = "no free loopback port";
    return false;
  }
  // nginx resolves a relative root against its -p prefix, not the test's working directory. From
  // /work, "data/../www" becomes /work/www; symbolic links are not followed.
  std::string abs_root = std::filesystem::absolute(root).lexically_normal().string();
  std::string conf = prefix_ + "/nginx.conf";
  if (!writeFile(conf, buildConfig(prefix_, abs_root, port_, options))) {
    error_ = "cannot write " + conf;
    return false;
  }
  // Catches what nginx prints to its standard streams, for the error text if it exits early.
  std::string out = prefix_ + "/stderr.log";

  pid_t pid = fork();
  if (pid < 0) {
    error_ = std::string("fork failed: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    // A test binary that crashes or is killed takes its nginx with it (the signal follows the
    // forking thread, so servers are best started on the test's main thread).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // Passed on the command line as well, so that messages from before the configuration is read
    // also go to the prefix.
    std::string err_log = prefix_ + "/error.log";
    execl(binaryPath(), binaryPath(), "-p", (prefix_ + "/").c_str(), "-c", conf.c_str(), "-e",
          err_log.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from the
    // test process, and the parent sees the child end through waitpid.
    _exit(127);
  }

  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    int status = 0;
    // Notices a child that has already died, such as one with a rejected configuration, without
    // waiting out the 10 seconds. The call also reaps it, so no kill is needed.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      error_ = "nginx exited at start: " + readFile(out) + errorLog();
      return false;
    }
    if (waitForPort(port_, 20)) {
      pid_ = pid;
      error_.clear();
      return true;
    }
  }
  // The blocking wait after SIGKILL reaps the child, so the next attempt starts with no process
  // left over.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  error_ = "nginx did not accept on port " + std::to_string(port_) + ": " + errorLog();
  return false;
}

void NginxServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  auto deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  // Zero means the child is still running; any other result ends the loop with the child reaped or
  // no longer there to wait for.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Makes running() false and a second stop() return at once, so a reused pid is never signalled.
  pid_ = -1;
}

std::string NginxServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// The log stays readable after stop(), until the destructor removes the prefix.
std::string NginxServer::accessLog() const { return readFile(prefix_ + "/access.log"); }
bool NginxServer::waitForAccessLog(const std::string& fragment, int timeout_ms) const {
  // The log is read before the time is checked, so a timeout of 0 still looks once. With 25 it
  // looks at 0, 10, 20 and 30 ms of counted sleep; time spent reading is not counted.
  for (int waited = 0;; waited += 10) {
    if (accessLog().find(fragment) != std::string::npos) return true;
    if (waited >= timeout_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string NginxServer::errorLog() const { return readFile(prefix_ + "/error.log"); }

}  // namespace testsupport
