// ToolProgress: the progress line of a long rrtool command (files and bytes done of the total,
// rate), redrawn on standard error at most 10 times a second. Shown only when standard error is
// a terminal: in scripts and logs the commands print nothing of it.
#pragma once

#include <chrono>
#include <string>

namespace rrtool {

class ToolProgress {
 public:
  ToolProgress(const char* command, long long files_total, long long bytes_total);
  ~ToolProgress() { Finish(); }
  ToolProgress(const ToolProgress&) = delete;
  ToolProgress& operator=(const ToolProgress&) = delete;

  void Add(long long files, long long bytes);
  // Draws the last state and ends the line (once).
  void Finish();
  // The sum of the sizes of files (for the totals).
  static long long SizeOf(const std::string& path);

 private:
  void Draw();

  std::string command_;
  long long files_total_, bytes_total_;
  long long files_ = 0, bytes_ = 0;
  bool shown_;
  bool finished_ = false;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

}  // namespace rrtool
