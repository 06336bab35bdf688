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

}  // namespace

void FaultInjection::failNthWrite(long n, Fault fault) {
  g_seen = 0;
  g_struck = false;
  g_fault = fault;
  g_fail_at = n;
}

long FaultInjection::writesSeen() { return g_seen; }
bool FaultInjection::struck() { return g_struck; }

std::size_t FaultInjection::fwrite(const void* data, std::size_t size, std::size_t count,
                                   std::FILE* file) {
  const long call = ++g_seen;
  if (g_fail_at == 0 || call != g_fail_at) return std::fwrite(data, size, count, file);
  g_struck = true;
  switch (g_fault.load()) {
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

}  // namespace engine

#endif
