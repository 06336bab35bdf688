// Merges under failing writes: a VFS shim fails the 1st, 2nd, ... Nth write to the disk until
// the merge gets through. After every attempt each package database must pass the integrity
// check and be wholly old or wholly new, and a merge that reports success must have made
// both new.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault_vfs.h"
#include "tests/support/temp_dir.h"
#include "tests/update/pkdb_test_util.h"
#include "update/sqlite3_tool.h"

namespace {

using update::kPackSlotCount;
using update::Sqlite3Tool;
using namespace pkdbtest;

// Slots are indexed by letter offset from 'a', so 's' is 18 and 'u' is 20.
constexpr int kSlotS = 's' - 'a';
constexpr int kSlotU = 'u' - 'a';

using testsupport::FaultVfs;
using testsupport::FaultVfsScope;

// ---- fixture ---------------------------------------------------------------------------------

class Sqlite3ToolFaults : public ::testing::Test {
 protected:
  // Builds the installed databases and a patch, then runs one undisturbed merge to learn what the
  // wholly new state looks like, and finally puts the old files back.
  void SetUp() override {
    sqlite3* s = Sqlite3Tool::OpenOrCreateDb(dir_.file("script.pkdb"));
    sqlite3* u = Sqlite3Tool::OpenOrCreateDb(dir_.file("ui.pkdb"));
    sqlite3* p = Sqlite3Tool::OpenOrCreateDb(dir_.file("patch.pkdb"));
    for (int i = 0; i < 30; ++i) {
      const std::string sn = "script/f" + std::to_string(i) + ".lua";
      const std::string un = "ui/f" + std::to_string(i) + ".png";
      // Only odd rows are installed beforehand, so the merge has to replace 15 rows and add 15 in
      // each database.
      if (i % 2) {
        ASSERT_TRUE(put(s, sn, "old " + sn));
        ASSERT_TRUE(put(u, un, patternBytes(3000, i)));
      }
      ASSERT_TRUE(put(p, sn, textBytes(2000 + i, i), 2));
      ASSERT_TRUE(put(p, un, patternBytes(5000 + i, i + 100), 2));
    }
    // The handles are closed before the directory is copied, so the copies hold finished
    // databases.
    Sqlite3Tool::CloseDb(s);
    Sqlite3Tool::CloseDb(u);
    Sqlite3Tool::CloseDb(p);
    std::filesystem::copy(dir_.path(), installed_.path(), std::filesystem::copy_options::recursive);
    oldS_ = snap("script.pkdb");
    oldU_ = snap("ui.pkdb");
    ASSERT_TRUE(merge());
    newS_ = snap("script.pkdb");
    newU_ = snap("ui.pkdb");
    restore();
  }

  // Opens fresh handles for every attempt, so nothing cached in a connection carries over from a
  // failed one. Slots other than the two set here stay null.
  bool merge() {
    sqlite3* slots[kPackSlotCount] = {};
    slots[kSlotS] = Sqlite3Tool::OpenDb(dir_.file("script.pkdb"), true);
    slots[kSlotU] = Sqlite3Tool::OpenDb(dir_.file("ui.pkdb"), true);
    sqlite3* patch = Sqlite3Tool::OpenDb(dir_.file("patch.pkdb"), false);
    const bool ok = slots[kSlotS] && slots[kSlotU] && patch &&
                    Sqlite3Tool::MergePatchDbArray(slots, patch, nullptr, false);
    for (sqlite3* s : slots) Sqlite3Tool::CloseDb(s);
    Sqlite3Tool::CloseDb(patch);
    return ok;
  }

  // Returns the rows as text, or a marker in angle brackets that matches no real snapshot, so a
  // damaged or unreadable database fails the old-or-new comparison.
  std::string snap(const char* name) {
    sqlite3* h = Sqlite3Tool::OpenDb(dir_.file(name), true);
    if (!h) return "<cannot open>";
    // SQLite rolls back a hot journal on the first read, so both the check and the snapshot see
    // the recovered state.
    const std::string check = scalar(h, "pragma integrity_check");
    const std::string s = check == "ok" ? snapshot(h) : "<damaged: " + check + ">";
    Sqlite3Tool::CloseDb(h);
    return s;
  }

  void restore() {
    for (const char* f : {"script.pkdb", "ui.pkdb"}) {
      std::filesystem::copy_file(installed_.file(f), dir_.file(f),
                                 std::filesystem::copy_options::overwrite_existing);
      // A leftover journal could be taken for a hot one and rolled back into the freshly copied
      // database.
      std::filesystem::remove(dir_.file(f) + "-journal");
    }
  }

  // Tests work in dir_, while installed_ keeps the files as they were before any merge.
  testsupport::TempDir dir_, installed_;
  std::string oldS_, oldU_, newS_, newU_;
};

TEST_F(Sqlite3ToolFaults, EveryFailedWriteLeavesEachDatabaseWhollyOldOrNew) {
  int failures = 0;
  // The bound only stops a merge that would never succeed; the normal way out is the return below.
  for (long n = 0; n < 2000; ++n) {
    bool ok;
    {
      // The scope closes before the snapshots are taken, so only the merge runs under it.
      FaultVfsScope faults;
      FaultVfs::failNthWrite(n + 1, SQLITE_IOERR_WRITE);
      ok = merge();
    }
    const bool injected = FaultVfs::struck();
    const std::string s = snap("script.pkdb"), u = snap("ui.pkdb");
    const std::string label = "write " + std::to_string(n + 1) + (ok ? " (merge ok)" : "");
    // Each database is judged alone: after a failed merge one may be new while the other is still
    // old.
    ASSERT_TRUE(s == oldS_ || s == newS_) << label << ": script.pkdb " << s.substr(0, 60);
    ASSERT_TRUE(u == oldU_ || u == newU_) << label << ": ui.pkdb " << u.substr(0, 60);
    if (ok) {
      EXPECT_EQ(s, newS_) << label;
      EXPECT_EQ(u, newU_) << label;
    }
    // No write was struck, so the merge needed at most n writes and every earlier position has
    // been tried.
    if (!injected) {
      ASSERT_TRUE(ok) << label << ": no write failed, yet the merge did";
      // Guards against an empty pass in which the shim hardly ever made a merge fail.
      EXPECT_GT(failures, 3) << "the merge should have met several failed writes first";
      return;
    }
    if (!ok) ++failures;
    restore();
  }
  FAIL() << "the merge never got through";
}

// The merge runs on a worker thread while the main thread keeps reading through the same
// full-mutex connections: every read answers, with the old or the new bytes.
TEST_F(Sqlite3ToolFaults, ReadsGoOnWhileAMergeRunsOnAnotherThread) {
  sqlite3* slots[kPackSlotCount] = {};
  slots[kSlotS] = Sqlite3Tool::OpenDb(dir_.file("script.pkdb"), true);
  slots[kSlotU] = Sqlite3Tool::OpenDb(dir_.file("ui.pkdb"), true);
  sqlite3* patch = Sqlite3Tool::OpenDb(dir_.file("patch.pkdb"), false);
  ASSERT_NE(patch, nullptr);
  const std::string oldBody = "old script/f1.lua";
  // Same size and seed that SetUp used for row 1 of the patch. That row is odd, so an old version
  // exists too.
  const std::string newBody = textBytes(2001, 1);
  std::atomic<bool> done{false};
  bool merged = false;
  std::thread worker([&] {
    // A plain bool is enough for the result, because it is read only after the join.
    merged = Sqlite3Tool::MergePatchDbArray(
        slots, patch, [](int) { std::this_thread::yield(); }, false);
    done = true;
  });
  int reads = 0, bad = 0;
  // Reads at least 50 times even if the merge finishes first.
  while (!done || reads < 50) {
    const std::string got = get(slots[kSlotS], "script/f1.lua");
    if (got != oldBody && got != newBody) ++bad;
    ++reads;
  }
  // The worker must be finished before its result is read and the handles it uses are closed.
  worker.join();
  EXPECT_TRUE(merged);
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  EXPECT_EQ(get(slots[kSlotS], "script/f1.lua"), newBody);
  for (sqlite3* s : slots) Sqlite3Tool::CloseDb(s);
  Sqlite3Tool::CloseDb(patch);
}

}  // namespace
