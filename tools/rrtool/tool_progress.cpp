/*
 * Counts finished files and bytes and redraws one status line on standard error. Add updates the
 * totals and limits how often Draw runs; Finish draws the final state and ends the line.
 */
#include "tools/rrtool/tool_progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace rrtool {

// last_draw_ starts one second in the past so that the first Add draws at once.
ToolProgress::ToolProgress(const char* command, long long files_total, long long bytes_total)
    : command_(command),
      files_total_(files_total),
      bytes_total_(bytes_total),
      shown_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_ - std::chrono::seconds(1)) {}

// A file that cannot be examined counts as 0 bytes.
long long ToolProgress::SizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

void ToolProgress::Add(long long files, long long bytes) {
  files_ += files;
  bytes_ += bytes;
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  Draw();
}

void ToolProgress::Draw() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double mib = 1024.0 * 1024.0;
  // The carriage return rewrites the same line, and the trailing spaces cover leftovers of a
  // longer one.
  std::fprintf(stderr, "\r%s: %lld/%lld files, %.1f/%.1f MiB, %.1f MiB/s   ", command_.c_str(),
               files_, files_total_, bytes_ / mib, bytes_total_ / mib,
               seconds > 0 ? bytes_ / mib / seconds : 0.0);
  std::fflush(stderr);
}

void ToolProgress::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!shown_) return;
  Draw();
  std::fputc('\n', stderr);
}

}  // namespace rrtool
