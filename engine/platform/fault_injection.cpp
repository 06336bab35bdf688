/*
 * Counts file writes, file reads and script allocations, and makes one chosen call of each kind
 * fail. Each kind has its own target, counter and struck flag; arming resets the last two, and the
 * wrappers then compare each call's number with the target.
 */
#include "engine/platform/fault_injection.h"

#if defined(RR_FAULT_INJECTION)

#include <atomic>
#include <cerrno>

namespace engine {
namespace {

std::atomic<long> g_fail_at{0};  // 0: disarmed
std::atomic<long> g_seen{0};
std::atomic<bool> g_struck{false};
std::atomic<int> g_fault{FaultInjection::kNoSpace};

std::atomic<long> g_read_fail_at{0};  // 0: disarmed
std::atomic<long> g_reads_seen{0};
std::atomic<bool> g_read_struck{false};

// The script heap's switch: one thread allocates there, the counters are atomic only so that a
// test may read them from another.
std::atomic<long> g_alloc_fail_at{0};  // 0: disarmed
std::atomic<long> g_alloc_seen{0};
std::atomic<bool> g_alloc_struck{false};

}  // namespace

void FaultInjection::failNthWrite(long n, Fault fault) {
  g_seen = 0;
  g_struck = false;
  g_fault = fault;
  // The target is set last, after the counter, flag and fault kind it depends on.
  g_fail_at = n;
}

long FaultInjection::writesSeen() { return g_seen; }
bool FaultInjection::struck() { return g_struck; }

std::size_t FaultInjection::fwrite(const void* data, std::size_t size, std::size_t count,
                                   std::FILE* file) {
  const long call = ++g_seen;
  // Equality makes the fault strike once: with n = 3, calls 1 and 2 pass, call 3 fails and call 4
  // passes again. Calls are counted even while disarmed.
  if (g_fail_at == 0 || call != g_fail_at) return std::fwrite(data, size, count, file);
  g_struck = true;
  switch (g_fault.load()) {
    // Ten items become five, while a single item becomes none. This case leaves errno to the C
    // library.
    case kShortWrite:
      // Half of what was asked reaches the file, as when the disk fills mid-way.
      return count > 1 ? std::fwrite(data, size, count / 2, file) : 0;
    case kIoError:
      errno = EIO;
      return 0;
    default:
      errno = ENOSPC;
      return 0;
  }
}

void FaultInjection::failNthRead(long n) {
  g_reads_seen = 0;
  g_read_struck = false;
  g_read_fail_at = n;
}

bool FaultInjection::readStruck() { return g_read_struck; }

std::size_t FaultInjection::fread(void* data, std::size_t size, std::size_t count,
                                  std::FILE* file) {
  const long call = ++g_reads_seen;
  if (g_read_fail_at == 0 || call != g_read_fail_at) return std::fread(data, size, count, file);
  g_read_struck = true;
  const std::size_t got = count > 1 ? std::fread(data, size, count / 2, file) : 0;
  // Set after the partial read, so that the real fread cannot overwrite it. The first half of the
  // data is already in the caller's buffer.
  errno = EIO;
  return got;
}

void FaultInjection::failNthAllocation(long n) {
  g_alloc_seen = 0;
  g_alloc_struck = false;
  g_alloc_fail_at = n;
}

long FaultInjection::allocationsSeen() { return g_alloc_seen; }
bool FaultInjection::allocationStruck() { return g_alloc_struck; }

// Only decides and counts; the caller must do the refusing by returning null itself.
bool FaultInjection::refuseAllocation() {
  const long call = ++g_alloc_seen;
  if (g_alloc_fail_at == 0 || call != g_alloc_fail_at) return false;
  g_alloc_struck = true;
  return true;
}

}  // namespace engine

#endif
