// MinidumpWriter: writes one minidump (app/crash/minidump_format.h) of the calling process from
// inside a signal handler. Everything it uses is set aside in advance: it allocates nothing,
// takes no lock and calls only async-signal-safe system calls (open, read, write, close,
// rename, uname, getrandom). It reads /proc/self/maps itself and the memory it describes only
// where that map says it is readable.
//
// Thread: the crashing thread, in its signal handler; one dump at a time (the crash handler
// makes sure of that).
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>

namespace app {

struct CrashInfo {
  int signal = 0;
  int code = 0;                   // the signal's si_code
  std::uintptr_t fault_address = 0;
  pid_t thread_id = 0;
  const ucontext_t* context = nullptr;
  bool uncaught_exception = false;
  const char* app_text = nullptr;  // NUL-terminated lines for the app stream
};

class MinidumpWriter {
 public:
  // Writes the dump into `fd` from its current position (normally a new, empty file).
  // False when a write failed; what was written may then be cut short.
  static bool write(int fd, const CrashInfo& info);
};

}  // namespace app
