// Collects every engine log line written while it lives, so a test can check the exact text
// an error path reports. One capture at a time.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(const std::string& exact_line) const;
  // True when some line contains the fragment.
  bool mentions(const std::string& fragment) const;
  void clear();

 private:
  static void sink(const char* line, void* self);
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace testsupport
