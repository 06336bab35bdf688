// A connection callback that records what a network reports, for the connection tests. The
// network owns (and deletes) the callback; the record outlives it.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/i_net_callback.h"
#include "net/i_network.h"

namespace nettest {

struct Received {
  unsigned short id;
  bool compressed;
  std::string body;
};

struct Record {
  std::vector<Received> packets;
  std::vector<std::string> events;  // "connect:1", "connect:0", "disconnect", "recv:<id>"
  int connects = 0;
  int disconnects = 0;
  bool last_connect_ok = false;

  mutable std::mutex log_mutex;  // log() may come from worker threads
  std::vector<std::string> log_lines;

  bool logged(const std::string& line) const {
    std::lock_guard<std::mutex> lock(log_mutex);
    for (const auto& l : log_lines)
      if (l == line) return true;
    return false;
  }
  bool loggedPrefix(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(log_mutex);
    for (const auto& l : log_lines)
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
};

class RecordingCallback : public net::INetCallback {
 public:
  explicit RecordingCallback(Record* record) : record_(record) {}
  void onRecv(unsigned short id, bool compressed, const char* body, unsigned length) override {
    record_->packets.push_back({id, compressed, std::string(body, length)});
    record_->events.push_back("recv:" + std::to_string(id));
  }
  void onDisconnect() override {
    ++record_->disconnects;
    record_->events.push_back("disconnect");
  }
  void onConnect(bool ok) override {
    ++record_->connects;
    record_->last_connect_ok = ok;
    record_->events.push_back(ok ? "connect:1" : "connect:0");
  }
  void log(const char* text) override {
    std::lock_guard<std::mutex> lock(record_->log_mutex);
    record_->log_lines.emplace_back(text);
  }

 private:
  Record* record_;
};

// Calls update() once per millisecond until `done` holds or `timeout_ms` passes.
inline bool pump(net::INetwork& network, const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    network.update();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Updates for `ms` milliseconds regardless (to show that nothing more arrives).
inline void pumpFor(net::INetwork& network, int ms) {
  pump(network, [] { return false; }, ms);
}

}  // namespace nettest
