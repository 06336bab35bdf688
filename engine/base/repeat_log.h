// RepeatLog: a failure that can repeat every frame or every packet, logged once per burst.
//
// The first failure of a burst is logged as it comes. Repeats are only counted; while the
// burst goes on, one line with the count is written at most once per interval (a second by
// default), and when the burst ends one line with what is left. A burst ends when the
// operation works again (end()), or when a failure comes more than an interval after the
// previous one (that failure then starts a new burst with its own first line). The count line
// is the burst's first line followed by " (repeated <n> times)".
//
// Trivially destructible, so it can live in script-side storage that is freed without a
// destructor call; a count still pending when it goes is lost. Not locked: each RepeatLog
// belongs to one thread, or to code that holds its own lock around it.
#pragma once

#include <cstdint>

namespace engine {

class RepeatLog {
 public:
  static constexpr int kLineLength = 320;

  constexpr RepeatLog() = default;
  explicit constexpr RepeatLog(double interval_seconds) : interval_(interval_seconds) {}

  // A failure. Formats and logs the line only when a burst starts.
  void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The operation worked: a burst in progress ends, with its count line when repeats are left.
  void end() {
    if (in_burst_) finishBurst();
  }

  bool inBurst() const { return in_burst_; }
  // Repeats counted since the last line written.
  std::uint64_t pending() const { return pending_; }

 private:
  void finishBurst();
  void writeCount();

  double interval_ = 1.0;
  double last_line_ = 0;  // steady-clock seconds of the last line written
  double last_fail_ = 0;  // steady-clock seconds of the last failure
  std::uint64_t pending_ = 0;
  bool in_burst_ = false;
  char first_[kLineLength] = {};
};

}  // namespace engine
