// A merge through VersionManager's merge task while the disk fails: the 1st, 2nd, ... Nth
// write of SQLite (a full disk, an I/O error) or of the local version file fails, until a run
// gets through. After each run the update callback has reported the merge as done or failed,
// every package database passes the integrity check and is wholly old or wholly new, and the
// local version file agrees with them: it names the pack exactly when all of them are new,
// and where it cannot yet (a save that failed after the commits) it keeps the merge marked,
// so the next start finishes it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "engine/platform/fault_injection.h"
#include "tests/support/fault_vfs.h"
#include "tests/update/flow/version_manager_fixture.h"
#include "update/pack_version_file.h"
#include "update/packs_db.h"

namespace {

using flowtest::PackXml;
using flowtest::VersionXml;
using testsupport::FaultVfs;
using testsupport::FaultVfsScope;
using update::PathTool;

constexpr int kRows = 12;
const char* const kFilled[] = {"script", "ui", "effect"};

class MergeFaultsTest : public flowtest::VersionManagerTest {
 protected:
  void SetUp() override {
    VersionManagerTest::SetUp();
    // Every package database at version 1 (three with rows), the local file at 1, and the
    // downloaded pack 2 that replaces every row.
    for (const char* dir : kFilled) {
      std::vector<std::pair<std::string, std::string>> old_rows, new_rows;
      for (int i = 0; i < kRows; ++i) {
        const std::string name = std::string(dir) + "/f" + std::to_string(i) + ".bin";
        old_rows.push_back({name, Bytes(1500 + i, i)});
        new_rows.push_back({name, Bytes(2500 + i, i + 50)});
      }
      flowtest::MakeDb(template_.file(std::string(dir) + ".pkdb"), old_rows, 1);
      flowtest::MakeDb(template_.file("patchs/2.pkdb"), new_rows, 2);
    }
    for (const char* const* name = update::packs_db; *name; ++name) {
      if (!PathTool::IsFileExsit(template_.file(*name)))
        flowtest::MakeDb(template_.file(*name), {});
    }
    testsupport::writeFile(template_.file("pack_version.xml"), VersionXml(1, 7, ""));
    unsigned size = 0;
    PathTool::GetFileSize(template_.file("patchs/2.pkdb"), size);
    const std::string pack =
        PackXml(2, "2", PathTool::GetFileMd5(template_.file("patchs/2.pkdb")), size);
    ASSERT_TRUE(remote_.LoadFromData(VersionXml(2, 7, pack), update::PackVersionFile::kServerForm));
  }

  static std::string Bytes(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 7;
    for (char& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    return s;
  }

  // Puts the update root back as the template has it, with the service's databases closed.
  void Restore() {
    service_->ClosePatchDBs();
    for (const char* const* name = update::packs_db; *name; ++name) {
      testsupport::writeFile(root_.file(*name), testsupport::readFile(template_.file(*name)));
      std::remove(root_.file(std::string(*name) + "-journal").c_str());
    }
    for (const char* name : {"pack_version.xml", "patchs/2.pkdb"}) {
      testsupport::writeFile(root_.file(name), testsupport::readFile(template_.file(name)));
    }
  }

  // A start (the local file read, the databases opened) and the merge of pack 2 from its
  // downloaded file, as the scripts drive it; true when the callback reported it merged.
  bool StartAndMerge() {
    vm_->InitLocalFiles();
    EXPECT_EQ(vm_->CompareVersionFiles(vm_->GetLocalFile(), remote_), 1);
    script()->executeString("vm_calls = {}");
    EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
    // (1, true, true) for the download found whole, then (3, ok, ok) for the merge.
    EXPECT_TRUE(WaitCalls(2));
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "1,true,true");
    EXPECT_TRUE(calls[1] == "3,true,true" || calls[1] == "3,false,false") << calls[1];
    return calls.size() == 2 && calls[1] == "3,true,true";
  }

  // The next start's InitDB, to its end.
  void StartAgain() {
    service_->ClosePatchDBs();
    vm_->InitLocalFiles();
    script()->executeString("vm_calls = {}");
    vm_->InitDB();
    ASSERT_TRUE(WaitCalls(1));
    EXPECT_EQ(Calls()[0], "-2,true,true");
  }

  // How many of the filled databases hold pack 2; fails the test for a damaged or mixed one.
  int NewDatabases() {
    service_->ClosePatchDBs();
    int news = 0;
    for (const char* const* name = update::packs_db; *name; ++name) {
      sqlite3* db = nullptr;
      EXPECT_EQ(sqlite3_open_v2(root_.file(*name).c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                SQLITE_OK);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
      const bool row = sqlite3_step(st) == SQLITE_ROW;
      EXPECT_TRUE(row &&
                  std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok")
          << *name;
      sqlite3_finalize(st);
      int old_rows = 0, new_rows = 0;
      for (const update::DbFileInfo& r : update::Sqlite3Tool::CacheFileList(db)) {
        (r.version == 2 ? new_rows : old_rows) += 1;
      }
      sqlite3_close(db);
      if (old_rows + new_rows == 0) continue;  // one of the empty ones
      EXPECT_EQ(old_rows + new_rows, kRows) << *name;
      EXPECT_TRUE(old_rows == 0 || new_rows == 0)
          << *name << " is part old (" << old_rows << ") part new (" << new_rows << ")";
      news += new_rows > 0;
    }
    return news;
  }

  update::PackVersionFile Local() {
    update::PackVersionFile local;
    EXPECT_TRUE(local.Load(root_.file("pack_version.xml"))) << "the version file must stay whole";
    return local;
  }

  // After a run: the version file names pack 2 exactly when all three databases hold it; a
  // version file at 1 still marking the merge may stand beside any mix, and a start then
  // finishes the merge. Returns the databases' state before that start.
  int CheckAgreement(bool merged, const std::string& label) {
    const int news = NewDatabases();
    const update::PackVersionFile local = Local();
    if (merged) {
      EXPECT_EQ(news, 3) << label;
      EXPECT_EQ(local.max_version, 2) << label;
      EXPECT_FALSE(local.HasMergingPack()) << label;
      return news;
    }
    EXPECT_EQ(local.max_version, 1) << label << ": a failed merge named its pack";
    if (local.HasMergingPack()) {
      StartAgain();
      EXPECT_EQ(NewDatabases(), 3) << label << ": the start did not finish the merge";
      const update::PackVersionFile after = Local();
      EXPECT_EQ(after.max_version, 2) << label;
      EXPECT_FALSE(after.HasMergingPack()) << label;
    } else {
      // Nothing marks the merge, so nothing will finish it: the set must be wholly old.
      EXPECT_EQ(news, 0) << label << ": a half-merged set with nothing to finish it";
      std::vector<update::DiffPackInfo> offered;
      remote_.GetDiffPacks(local.max_version, offered);
      EXPECT_EQ(offered.size(), 1u) << label << ": the pack must be offered again";
    }
    return news;
  }

  testsupport::TempDir template_;
  update::PackVersionFile remote_;
};

TEST_F(MergeFaultsTest, EveryFailedDatabaseWriteEndsInAReportAndAnAgreeingSet) {
  for (const int code : {SQLITE_FULL, SQLITE_IOERR_WRITE}) {
    int failed_runs = 0, half_merged = 0;
    bool through = false;
    for (long n = 1; n <= 5000 && !through; ++n) {
      const std::string label =
          std::string(code == SQLITE_FULL ? "SQLITE_FULL" : "SQLITE_IOERR_WRITE") + " at write " +
          std::to_string(n);
      SCOPED_TRACE(label);
      Restore();
      bool merged, struck;
      {
        FaultVfsScope faults;
        FaultVfs::failNthWrite(n, code);
        merged = StartAndMerge();
        struck = FaultVfs::struck();
      }
      if (!struck) {
        EXPECT_TRUE(merged) << "no write failed, yet the merge did";
        through = true;
      } else if (!merged) {
        ++failed_runs;
      }
      const int news = CheckAgreement(merged, label);
      if (!merged && news > 0) ++half_merged;
      if (HasFailure()) return;  // one run's findings are enough to read
    }
    EXPECT_TRUE(through) << "the merge never got through";
    EXPECT_GT(failed_runs, 10) << "the merge should have met many failed writes first";
    std::printf("%s: %d failed runs, %d of them with some databases committed\n",
                code == SQLITE_FULL ? "SQLITE_FULL" : "SQLITE_IOERR_WRITE", failed_runs,
                half_merged);
  }
}

// The local version file's writes (the merge mark before the rows, the record after them)
// fail in turn: the databases may be all new while the file still says 1, and then the mark
// it kept makes the next start finish the merge.
TEST_F(MergeFaultsTest, AFailedSaveOfTheVersionFileIsFinishedByTheNextStart) {
  using engine::FaultInjection;
  if (!FaultInjection::kCompiledIn) {
    GTEST_SKIP() << "built without RR_FAULT_INJECTION (the sanitizer build compiles it in)";
  }
  bool through = false;
  int failed_runs = 0;
  for (long n = 1; n <= 20 && !through; ++n) {
    SCOPED_TRACE("version file write " + std::to_string(n));
    Restore();
    FaultInjection::failNthWrite(n, FaultInjection::kNoSpace);
    const bool merged = StartAndMerge();
    const bool struck = FaultInjection::struck();
    FaultInjection::failNthWrite(0, FaultInjection::kNoSpace);
    if (!struck) {
      EXPECT_TRUE(merged);
      through = true;
    } else {
      EXPECT_FALSE(merged) << "a merge whose version file was not saved reported success";
      ++failed_runs;
    }
    CheckAgreement(merged, "version file write " + std::to_string(n));
  }
  EXPECT_TRUE(through);
  EXPECT_GE(failed_runs, 2);  // the mark, then the record
}

}  // namespace
