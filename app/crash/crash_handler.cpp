/*
 * Turns the first fatal signal of the process into one dump file, then lets the process end as it
 * would have. install() fills the static buffers, sets the alternate stack and registers
 * onCrashSignal and onTerminate. An uncaught exception first passes through onTerminate, which
 * adds its text to g_app_text and ends in an abort, so it reaches onCrashSignal as SIGABRT. The
 * handler side reads what it needs from globals, so the directory and text must be in place before
 * a crash.
 */
#include "app/crash/crash_handler.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "app/crash/minidump_writer.h"
#include "engine/base/log.h"
#include "engine/platform/file_utils.h"

namespace app {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr std::size_t kAltStackBytes = 256 * 1024;

char g_dir[4096];
char g_app_text[2048];
std::atomic<bool> g_installed{false};
// Claimed with an exchange by the first crashing thread and never reset, so a later crash in the
// same process writes no second dump.
std::atomic<bool> g_writing{false};
// Set once the dump attempt has ended, even if it produced no file, so that waiting threads do not
// sit out the full delay.
std::atomic<bool> g_written{false};
std::atomic<bool> g_uncaught{false};
// Parallel to kSignals: entry i holds the action that kSignals[i] had before install().
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previous_terminate = nullptr;

// ---- text without the C library's formatting (the handler may not use it) ----

char* put(char* p, char* end, const char* s) {
  while (*s && p < end) *p++ = *s++;
  return p;
}

// Stores the digits lowest first, pads with zeros up to width, then copies them in reverse: 7 with
// width 2 is held as '7', '0' and comes out as 07. The width is a minimum, so longer numbers keep
// their digits.
char* putDecimal(char* p, char* end, unsigned long v, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (n < width && n < 24) digits[n++] = '0';
  while (n > 0 && p < end) *p++ = digits[--n];
  return p;
}

char* putHex(char* p, char* end, unsigned long long v, int digits) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0 && p < end; --i) *p++ = kHex[(v >> (i * 4)) & 0xf];
  return p;
}

// UTC calendar date of a day count since 1970-01-01 (the civil-from-days algorithm).
void civil(long days, long* y, unsigned* m, unsigned* d) {
  // Years are counted from 1 March, which puts the leap day last. Day 0 becomes 719468: era 4, doe
  // 135080, yoe 369, doy 306, mp 10, giving day 1, month 1 and year 369 + 1600 + 1 = 1970.
  days += 719468;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<long>(yoe) + era * 400 + (*m <= 2);
}

// OUT: path (NUL-terminated), "<dir>/crash-YYYYMMDD-HHMMSS-<id>.dmp.part".
void dumpPath(char* path, std::size_t capacity) {
  char* p = path;
  char* end = path + capacity - 1;
  p = put(p, end, g_dir);
  p = put(p, end, "/crash-");
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  long y;
  unsigned mo, d;
  civil(static_cast<long>(now.tv_sec / 86400), &y, &mo, &d);
  const long secs = static_cast<long>(now.tv_sec % 86400);
  p = putDecimal(p, end, static_cast<unsigned long>(y), 4);
  p = putDecimal(p, end, mo, 2);
  p = putDecimal(p, end, d, 2);
  p = put(p, end, "-");
  p = putDecimal(p, end, static_cast<unsigned long>(secs / 3600), 2);
  p = putDecimal(p, end, static_cast<unsigned long>(secs / 60 % 60), 2);
  p = putDecimal(p, end, static_cast<unsigned long>(secs % 60), 2);
  p = put(p, end, "-");
  unsigned long long id = 0;
  // GRND_NONBLOCK keeps a crashing process from waiting for the random pool. The fallback puts the
  // process id in the upper half and the nanoseconds, which need fewer than 32 bits, in the lower.
  if (getrandom(&id, sizeof(id), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(id))) {
    id = static_cast<unsigned long long>(now.tv_nsec) ^
         (static_cast<unsigned long long>(getpid()) << 32);
  }
  p = putHex(p, end, id, 16);
  p = put(p, end, ".dmp.part");
  *p = 0;
}

void writeDump(int sig, siginfo_t* si, void* uc) {
  // The text added after the directory is 48 characters, so 64 spare bytes also hold the
  // terminating zero.
  char path[sizeof(g_dir) + 64];
  dumpPath(path, sizeof(path));
  // O_EXCL makes an existing file of that name an error instead of overwriting it.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  CrashInfo info;
  info.signal = sig;
  info.code = si ? si->si_code : 0;
  // Only a fault has an address; a sent signal (abort, kill) carries the sender there.
  info.fault_address = si && si->si_code > 0 ? reinterpret_cast<std::uintptr_t>(si->si_addr) : 0;
  info.thread_id = static_cast<pid_t>(syscall(SYS_gettid));
  info.context = static_cast<const ucontext_t*>(uc);
  info.uncaught_exception = g_uncaught.load();
  info.app_text = g_app_text;
  const bool ok = MinidumpWriter::write(fd, info);
  ::close(fd);
  // A failed dump keeps its ".part" name, so a file ending in ".dmp" was written to the end.
  if (!ok) return;
  char done[sizeof(path)];
  std::memcpy(done, path, sizeof(path));
  done[std::strlen(done) - 5] = 0;  // drop ".part"
  ::rename(path, done);
}

void restorePrevious() {
  for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

void onCrashSignal(int sig, siginfo_t* si, void* uc) {
  // One dump per process. A crash on another thread meanwhile waits (at most 5 s) for the dump
  // to be complete, then dies with its own signal.
  if (!g_writing.exchange(true)) {
    writeDump(sig, si, uc);
    g_written = true;
  } else {
    for (int i = 0; i < 500 && !g_written; ++i) {
      struct timespec pause {0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  // Must come before the signal is sent again; otherwise it would land in this handler once more.
  restorePrevious();
  // A fault comes back when the instruction runs again; a sent signal (abort, kill) is sent
  // again, to this thread, and arrives once the handler returns.
  if (!si || si->si_code <= 0 || sig == SIGABRT) {
    // The signal is blocked while the handler runs, so it stays pending until the return.
    syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), sig);
  }
}

void appendAppText(const char* s) {
  const std::size_t used = std::strlen(g_app_text);
  std::snprintf(g_app_text + used, sizeof(g_app_text) - used, "%s", s);
}

void onTerminate() {
  // Not in a signal handler yet: naming the exception may allocate.
  g_uncaught = true;
  char line[512] = "uncaught exception: unknown";
  if (std::type_info* type = abi::__cxa_current_exception_type()) {
    int status = 0;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    const char* what = "";
    try {
      // Rethrowing is how the exception object is reached to read what(). Types not derived from
      // std::exception leave the text empty and are reported by type name alone.
      if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    std::snprintf(line, sizeof(line), "uncaught exception: %s%s%s",
                  status == 0 && name ? name : type->name(), *what ? ": " : "", what);
    std::free(name);
  }
  appendAppText(line);
  appendAppText("\n");
  // The abort below covers a missing previous handler and one that returns.
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

bool CrashHandler::install(const std::string& dir, const std::string& appVersion) {
  if (dir.empty() || dir.size() >= sizeof(g_dir) ||
      !engine::FileUtils::getInstance()->createDirectory(dir)) {
    engine::log("[crash] cannot use the crash dump directory: %s", dir.c_str());
    return false;
  }
  // Both buffers are filled before the g_installed check, which is how a second call changes them
  // without registering the handlers again.
  std::snprintf(g_dir, sizeof(g_dir), "%s", dir.c_str());
  std::snprintf(g_app_text, sizeof(g_app_text), "app_version=%s\n", appVersion.c_str());
  if (g_installed) return true;

  stack_t alt{};
  alt.ss_size = kAltStackBytes;
  alt.ss_sp = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  if (alt.ss_sp == MAP_FAILED || sigaltstack(&alt, nullptr) != 0) {
    engine::log("[crash] cannot set the alternate signal stack");
    return false;
  }
  struct sigaction action {};
  action.sa_sigaction = onCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // Blocks each handled signal during the handler, whichever of them started it.
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
      // Undoes the signals already taken, so a failed install leaves no handler of ours behind.
      for (std::size_t j = 0; j < i; ++j) sigaction(kSignals[j], &g_previous[j], nullptr);
      engine::log("[crash] cannot install the handler of signal %d", kSignals[i]);
      return false;
    }
  }
  g_previous_terminate = std::set_terminate(onTerminate);
  g_installed = true;
  engine::log("[crash] writing crash dumps to %s", g_dir);
  return true;
}

bool CrashHandler::isInstalled() { return g_installed; }

}  // namespace app
