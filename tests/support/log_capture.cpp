/*
 * Registers itself as the engine's log sink for its lifetime and keeps each line under a mutex, so
 * other threads may log while the test queries.
 */
#include "tests/support/log_capture.h"

#include "engine/base/log.h"

namespace testsupport {

// The sink is static, so the object travels as the context pointer.
LogCapture::LogCapture() { engine::setLogSink(&LogCapture::sink, this); }
LogCapture::~LogCapture() { engine::setLogSink(nullptr, nullptr); }

void LogCapture::sink(const char* line, void* self) {
  auto* capture = static_cast<LogCapture*>(self);
  std::lock_guard<std::mutex> lock(capture->mutex_);
  // Copies the text, so the caller's buffer may be reused afterwards.
  capture->lines_.emplace_back(line);
}

// Returns a snapshot; later lines do not change it.
std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::contains(const std::string& exact_line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& l : lines_)
    if (l == exact_line) return true;
  return false;
}

bool LogCapture::mentions(const std::string& fragment) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& l : lines_)
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace testsupport
