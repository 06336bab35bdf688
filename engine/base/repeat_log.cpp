/*
 * Keeps a recurring failure from flooding the log: fail() writes the first message of a burst,
 * then only counts repeats and reports them at intervals.
 */
#include "engine/base/repeat_log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "engine/base/log.h"

namespace engine {
namespace {

double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void RepeatLog::fail(const char* format, ...) {
  const double now = nowSeconds();
  // With an interval of 10, a failure 12 s after the last one closes the old burst and logs its
  // own text.
  if (in_burst_ && now - last_fail_ > interval_) finishBurst();  // a quiet gap: a new burst
  last_fail_ = now;
  if (!in_burst_) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(first_, sizeof first_, format, args);
    va_end(args);
    in_burst_ = true;
    pending_ = 0;
    last_line_ = now;
    engine::log("%s", first_);
    return;
  }
  ++pending_;
  if (now - last_line_ >= interval_) {
    last_line_ = now;
    writeCount();
  }
}

void RepeatLog::finishBurst() {
  if (pending_ > 0) writeCount();
  in_burst_ = false;
}

// Counts the repeats since the previous count line, not the burst's total.
void RepeatLog::writeCount() {
  engine::log("%s (repeated %llu times)", first_, static_cast<unsigned long long>(pending_));
  pending_ = 0;
}

}  // namespace engine
