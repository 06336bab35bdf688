// FaultInjection: the file writes of the system's downloads go through here, so that a test
// can make the N-th one fail the way a full or broken disk does (ENOSPC, EIO, a short write)
// and check that the operation ends in a clean error and loses nothing. Reads of game files
// (FileUtils) go through here too and can fail the same way (EIO). The script heap asks
// here before each allocation (core::luaAllocate), so a test can refuse the N-th one and check
// that the script runtime reports its memory error and keeps a sound state.
//
// Compiled in only with RR_FAULT_INJECTION (the sanitizer build's test runs); otherwise every
// call is the plain C library call, inline, and the switches do nothing. Any thread may write;
// a test arms a fault from its own thread before it starts the operation.
#pragma once

#include <cstddef>
#include <cstdio>

namespace engine {

class FaultInjection {
 public:
  enum Fault { kNoSpace, kIoError, kShortWrite };

#if defined(RR_FAULT_INJECTION)
  static constexpr bool kCompiledIn = true;
  // The n-th write from now (1: the next one) fails with `fault`; 0 disarms.
  static void failNthWrite(long n, Fault fault);
  // Writes seen since the last failNthWrite, and whether the armed fault struck.
  static long writesSeen();
  static bool struck();
  static std::size_t fwrite(const void* data, std::size_t size, std::size_t count,
                            std::FILE* file);
  // The n-th file read from now (1: the next one) fails with EIO, half of it read; 0 disarms.
  static void failNthRead(long n);
  static bool readStruck();
  static std::size_t fread(void* data, std::size_t size, std::size_t count, std::FILE* file);
  // The n-th script heap allocation from now (1: the next one) gets null; 0 disarms. A
  // release never fails.
  static void failNthAllocation(long n);
  static long allocationsSeen();
  static bool allocationStruck();
  // Counts one allocation; true when it is the one to refuse.
  static bool refuseAllocation();
#else
  static constexpr bool kCompiledIn = false;
  static void failNthWrite(long, Fault) {}
  static long writesSeen() { return 0; }
  static bool struck() { return false; }
  static std::size_t fwrite(const void* data, std::size_t size, std::size_t count,
                            std::FILE* file) {
    return std::fwrite(data, size, count, file);
  }
  static void failNthRead(long) {}
  static bool readStruck() { return false; }
  static std::size_t fread(void* data, std::size_t size, std::size_t count, std::FILE* file) {
    return std::fread(data, size, count, file);
  }
  static void failNthAllocation(long) {}
  static long allocationsSeen() { return 0; }
  static bool allocationStruck() { return false; }
  static constexpr bool refuseAllocation() { return false; }
#endif
};

}  // namespace engine
