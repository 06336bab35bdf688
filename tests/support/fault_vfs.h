// A SQLite VFS that fails the N-th write to the disk, the way a full or broken disk does, for
// tests that run merges and loads with the failure at every N until the operation gets
// through (tests/update/sqlite3_tool_faults_test.cpp, the flow's merge, the resource loads).
//
// It wraps the default VFS: every file opened through it reads and writes the real file, and
// the armed call returns the chosen code (SQLITE_FULL, SQLITE_IOERR_WRITE, SQLITE_IOERR_FSYNC)
// instead. Writes and syncs are counted together; reads are counted on their own and can be
// failed with SQLITE_IOERR_READ. Header only: the suites that use it link SQLite already.
//
// A FaultVfsScope makes it the default VFS while it lives, so connections opened in its scope
// (by Sqlite3Tool, by the resource service) go through it; connections opened before do not.
// Any thread may write through it (the merge runs on the resource worker); the counters are
// atomic. Arm it from the test's thread before starting the operation.
#pragma once

#include <sqlite3.h>

#include <atomic>

namespace testsupport {

class FaultVfs {
 public:
  // The n-th write or sync from now (1: the next one) returns `code`; 0 disarms.
  static void failNthWrite(long n, int code) {
    state().writes_seen = 0;
    state().write_code = code;
    state().struck = false;
    state().write_fail_at = n;
  }
  // The n-th read from now returns SQLITE_IOERR_READ; 0 disarms.
  static void failNthRead(long n) {
    state().reads_seen = 0;
    state().struck = false;
    state().read_fail_at = n;
  }
  static void disarm() {
    state().write_fail_at = 0;
    state().read_fail_at = 0;
  }
  static long writesSeen() { return state().writes_seen; }
  static long readsSeen() { return state().reads_seen; }
  // Whether the armed call came (since the last arming).
  static bool struck() { return state().struck; }

  static sqlite3_vfs* vfs() {
    static sqlite3_vfs v = [] {
      state().real = sqlite3_vfs_find(nullptr);
      sqlite3_vfs w = *state().real;
      w.zName = "rr-fault";
      w.szOsFile = static_cast<int>(sizeof(File)) + state().real->szOsFile;
      w.xOpen = Open;
      w.pAppData = nullptr;
      return w;
    }();
    return &v;
  }

 private:
  struct State {
    sqlite3_vfs* real = nullptr;
    std::atomic<long> write_fail_at{0};
    std::atomic<long> writes_seen{0};
    std::atomic<int> write_code{SQLITE_IOERR_WRITE};
    std::atomic<long> read_fail_at{0};
    std::atomic<long> reads_seen{0};
    std::atomic<bool> struck{false};
  };
  static State& state() {
    static State s;
    return s;
  }

  struct File {
    sqlite3_file base;
    sqlite3_file* real;  // the wrapped file, allocated right after this struct
  };
  static sqlite3_file* RealOf(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  // True when this write or sync is the armed one.
  static bool WriteFails() {
    const long call = ++state().writes_seen;
    if (state().write_fail_at == 0 || call != state().write_fail_at) return false;
    state().struck = true;
    return true;
  }

  static int Close(sqlite3_file* f) { return RealOf(f)->pMethods->xClose(RealOf(f)); }
  static int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    const long call = ++state().reads_seen;
    if (state().read_fail_at != 0 && call == state().read_fail_at) {
      state().struck = true;
      return SQLITE_IOERR_READ;
    }
    return RealOf(f)->pMethods->xRead(RealOf(f), b, n, o);
  }
  static int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    if (WriteFails()) return state().write_code;
    return RealOf(f)->pMethods->xWrite(RealOf(f), b, n, o);
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 s) {
    return RealOf(f)->pMethods->xTruncate(RealOf(f), s);
  }
  static int Sync(sqlite3_file* f, int flags) {
    if (WriteFails()) return state().write_code;
    return RealOf(f)->pMethods->xSync(RealOf(f), flags);
  }
  static int FileSize(sqlite3_file* f, sqlite3_int64* s) {
    return RealOf(f)->pMethods->xFileSize(RealOf(f), s);
  }
  static int Lock(sqlite3_file* f, int l) { return RealOf(f)->pMethods->xLock(RealOf(f), l); }
  static int Unlock(sqlite3_file* f, int l) { return RealOf(f)->pMethods->xUnlock(RealOf(f), l); }
  static int CheckReserved(sqlite3_file* f, int* r) {
    return RealOf(f)->pMethods->xCheckReservedLock(RealOf(f), r);
  }
  static int FileControl(sqlite3_file* f, int op, void* a) {
    return RealOf(f)->pMethods->xFileControl(RealOf(f), op, a);
  }
  static int SectorSize(sqlite3_file* f) { return RealOf(f)->pMethods->xSectorSize(RealOf(f)); }
  static int DeviceChars(sqlite3_file* f) {
    return RealOf(f)->pMethods->xDeviceCharacteristics(RealOf(f));
  }

  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    // Version 1 methods: no shared memory and no memory mapping, so every page goes through
    // xRead and xWrite.
    static const sqlite3_io_methods kMethods = {
        1,    Close,  Read,          Write,       Truncate,   Sync,       FileSize,
        Lock, Unlock, CheckReserved, FileControl, SectorSize, DeviceChars};
    auto* ff = reinterpret_cast<File*>(file);
    ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
    const int rc = state().real->xOpen(state().real, name, ff->real, flags, out_flags);
    // The wrapper's methods are set only when the real file opened: SQLite then closes it.
    ff->base.pMethods = ff->real->pMethods ? &kMethods : nullptr;
    return rc;
  }
};

// Makes the fault VFS the default while it lives; disarms it at the end.
class FaultVfsScope {
 public:
  FaultVfsScope() { sqlite3_vfs_register(FaultVfs::vfs(), 1); }
  ~FaultVfsScope() {
    FaultVfs::disarm();
    sqlite3_vfs_unregister(FaultVfs::vfs());
  }
  FaultVfsScope(const FaultVfsScope&) = delete;
  FaultVfsScope& operator=(const FaultVfsScope&) = delete;
};

}  // namespace testsupport
