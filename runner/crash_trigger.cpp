#include "runner/crash_trigger.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace runner {

// Each way in its own function that the optimiser may not fold away, and that the sanitizers
// leave alone so the fault is the hardware's own.
#define RR_CRASH_FUNCTION __attribute__((noinline, no_sanitize("address", "undefined")))

namespace {

volatile int g_zero = 0;
int* volatile g_null = nullptr;

RR_CRASH_FUNCTION void crashWithSegv() { *g_null = 1; }

// A mapping of an empty file: touching it is SIGBUS.
RR_CRASH_FUNCTION void crashWithBus() {
  char name[] = "/tmp/riverrun-crash-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return;
  unlink(name);
  auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  if (page == MAP_FAILED) return;
  (void)page[0];
}

RR_CRASH_FUNCTION void crashWithFpe() { g_zero = 100 / g_zero; }

RR_CRASH_FUNCTION void crashWithIll() { __builtin_trap(); }

RR_CRASH_FUNCTION void crashWithAbort() { std::abort(); }

RR_CRASH_FUNCTION void crashWithException() { throw std::runtime_error("crash test exception"); }

}  // namespace

void crashNow(CrashWay way) {
  switch (way) {
    case CrashWay::kSegv: crashWithSegv(); break;
    case CrashWay::kBus: crashWithBus(); break;
    case CrashWay::kFpe: crashWithFpe(); break;
    case CrashWay::kIll: crashWithIll(); break;
    case CrashWay::kAbort: crashWithAbort(); break;
    case CrashWay::kException: crashWithException(); break;
    case CrashWay::kNone: break;
  }
  std::abort();
}

}  // namespace runner
