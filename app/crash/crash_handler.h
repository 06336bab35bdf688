// CrashHandler: turns a native crash into one minidump file (app/crash/minidump_writer.h) in the
// directory the Java side names at start (GameApplication::onCrashDumpDir; the runner's
// --crash-dir stands in for it), then lets the process die as it would have.
//
// Crashes caught: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, and a C++ exception that nothing
// caught (the terminate handler records it and hands over to the previous one, whose abort()
// raises the SIGABRT that writes the dump). The file is "crash-YYYYMMDD-HHMMSS-<16 hex>.dmp"
// (UTC, random id), written as ".dmp.part" and renamed when complete.
//
// What the signal handler relies on, all set up by install(): the directory and the app text
// in static buffers, its own alternate signal stack (a stack overflow on the installing
// thread still leaves room to run), and every handled signal blocked while it runs, so a
// second crash inside it ends the process at once. It allocates nothing and takes no lock.
// After the dump the previous handlers come back and the signal is delivered again.
//
// Threads: install() on the main thread at start, before other threads exist. The alternate
// stack belongs to that thread; a crash on another thread runs the handler on that thread's
// own stack.
#pragma once

#include <string>

namespace app {

class CrashHandler {
 public:
  // Starts writing dumps into `dir` (created when missing). `appVersion` goes into each dump.
  // False, logged with "[crash]", when the directory cannot be made or the handlers cannot be
  // installed; a second call only changes the directory and the version.
  static bool install(const std::string& dir, const std::string& appVersion);
  static bool isInstalled();
};

}  // namespace app
