// The engine's log function: every subsystem reports through it with the fixed texts of its
// own module ("[net] ...", "LL_ERROR: ...").
//
// One call is one line: the text is formatted to at most kMaxLogLength characters, a line break
// is added, and the line goes to standard output and to "log.txt" in the writable directory.
// The file is opened at the first line logged after the writable directory is known; when an
// earlier "log.txt" longer than 512 bytes exists, its first 65535 bytes at most are kept for the
// resource service (previousLogText) and the file is rewritten from empty. It is flushed after
// every tenth line. Callable from any thread.
#pragma once

#include <cstddef>
#include <string>

namespace engine {

constexpr std::size_t kMaxLogLength = 16380;

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Directory that holds "log.txt" (the writable directory). Until it is set, lines go to
// standard output only. Setting it again closes the current file.
void setLogDirectory(const std::string& dir);

// What an earlier run left in "log.txt" (at most 65535 bytes), read when the file was opened.
std::string previousLogText();

// Flushes and closes "log.txt"; the next line opens it again (appending).
void closeLogFile();

// The last lines logged (at most kRecentLogBytes bytes, whole lines), oldest first, copied into
// `out`; returns the bytes copied. Takes no lock and allocates nothing, so a crash handler may
// call it; a line being logged at that moment may come out torn.
constexpr std::size_t kRecentLogBytes = 4096;
std::size_t copyRecentLog(char* out, std::size_t capacity);

// Test hook: every formatted line (without its line break) also goes to this sink. Null clears.
using LogSink = void (*)(const char* line, void* user);
void setLogSink(LogSink sink, void* user);

}  // namespace engine
