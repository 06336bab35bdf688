#include "engine/base/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace engine {
namespace {

constexpr long kKeepThreshold = 512;
constexpr std::size_t kKeepMax = 65535;
constexpr int kFlushEvery = 10;

struct LogState {
  std::mutex mutex;
  std::string dir;
  std::FILE* file = nullptr;
  bool opened_once = false;  // the rewrite-from-empty happens once per run
  int lines_since_flush = 0;
  std::string previous;
  LogSink sink = nullptr;
  void* sink_user = nullptr;
};

// The last lines logged, for the crash writer. Written under the mutex; read from a signal
// handler without it, so a line being written at that moment may show torn.
char g_tail[kRecentLogBytes];
std::atomic<std::size_t> g_tail_end{0};  // bytes ever written; the ring holds the last ones

void appendTail(const char* bytes, std::size_t n) {
  std::size_t end = g_tail_end.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < n; ++i) g_tail[(end + i) % kRecentLogBytes] = bytes[i];
  g_tail_end.store(end + n, std::memory_order_release);
}

LogState& state() {
  static LogState* s = new LogState;  // never destroyed: workers may log during exit
  return *s;
}

// Caller holds the mutex.
void openFile(LogState& s) {
  if (s.file || s.dir.empty()) return;
  std::string path = s.dir;
  if (path.back() != '/') path += '/';
  path += "log.txt";
  if (!s.opened_once) {
    s.opened_once = true;
    if (std::FILE* old = std::fopen(path.c_str(), "rb")) {
      std::fseek(old, 0, SEEK_END);
      long size = std::ftell(old);
      if (size > kKeepThreshold) {
        std::fseek(old, 0, SEEK_SET);
        std::size_t want = static_cast<std::size_t>(size) < kKeepMax ? size : kKeepMax;
        s.previous.resize(want);
        s.previous.resize(std::fread(&s.previous[0], 1, want, old));
      }
      std::fclose(old);
    }
    s.file = std::fopen(path.c_str(), "wb");
  } else {
    s.file = std::fopen(path.c_str(), "ab");
  }
  s.lines_since_flush = 0;
}

}  // namespace

void log(const char* format, ...) {
  char buf[kMaxLogLength + 2];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, kMaxLogLength + 1, format, args);
  va_end(args);
  if (n < 0) return;
  std::size_t len = static_cast<std::size_t>(n) > kMaxLogLength ? kMaxLogLength : n;
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.sink) s.sink(buf, s.sink_user);
  buf[len] = '\n';
  appendTail(buf, len + 1);
  std::fwrite(buf, 1, len + 1, stdout);
  std::fflush(stdout);
  openFile(s);
  if (s.file) {
    std::fwrite(buf, 1, len + 1, s.file);
    if (++s.lines_since_flush >= kFlushEvery) {
      std::fflush(s.file);
      s.lines_since_flush = 0;
    }
  }
}

void setLogDirectory(const std::string& dir) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.dir = dir;
}

std::string previousLogText() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.previous;
}

void closeLogFile() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
}

std::size_t copyRecentLog(char* out, std::size_t capacity) {
  const std::size_t end = g_tail_end.load(std::memory_order_acquire);
  std::size_t n = end < kRecentLogBytes ? end : kRecentLogBytes;
  if (n > capacity) n = capacity;
  std::size_t start = end - n;
  if (start > 0) {
    // Begin at a whole line when the ring has wrapped or the copy is cut.
    std::size_t skip = 0;
    while (skip < n && g_tail[(start + skip) % kRecentLogBytes] != '\n') ++skip;
    if (skip < n) {
      start += skip + 1;
      n -= skip + 1;
    }
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = g_tail[(start + i) % kRecentLogBytes];
  return n;
}

void setLogSink(LogSink sink, void* user) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.sink = sink;
  s.sink_user = user;
}

}  // namespace engine
