// Merging patch databases into the package databases: row routing, the newer-only rules, and
// the all-or-nothing rule per target database under failed writes and killed processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/update/pkdb_test_util.h"
#include "update/sqlite3_tool.h"

namespace {

using update::DbFileInfo;
using update::kPackSlotCount;
using update::Sqlite3Tool;
using namespace pkdbtest;

constexpr int kSlotS = 's' - 'a';
constexpr int kSlotU = 'u' - 'a';

// Installed databases script.pkdb and ui.pkdb plus a patch database, in one directory.
class Sqlite3ToolMerge : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }

  void install(const std::string& db, const std::vector<std::pair<std::string, int>>& rows) {
    sqlite3* h = Sqlite3Tool::OpenOrCreateDb(path(db));
    ASSERT_NE(h, nullptr);
    for (const auto& r : rows) ASSERT_TRUE(put(h, r.first, "old " + r.first, r.second));
    Sqlite3Tool::CloseDb(h);
  }

  // Rows are written in the given order, which is the order the merge reads them in.
  void makePatch(const std::vector<std::pair<std::string, int>>& rows, std::size_t bytes = 0) {
    sqlite3* h = Sqlite3Tool::OpenOrCreateDb(path("patch.pkdb"));
    ASSERT_NE(h, nullptr);
    Sqlite3Tool::BeginTransition(h);
    unsigned seed = 1;
    for (const auto& r : rows) {
      const std::string body = bytes ? patternBytes(bytes, seed++) : "new " + r.first;
      ASSERT_TRUE(put(h, r.first, body, r.second));
    }
    Sqlite3Tool::CommitTransition(h);
    Sqlite3Tool::CloseDb(h);
  }

  struct Opened {
    sqlite3* slots[kPackSlotCount] = {};
    sqlite3* patch = nullptr;
    ~Opened() {
      for (sqlite3* s : slots) Sqlite3Tool::CloseDb(s);
      Sqlite3Tool::CloseDb(patch);
    }
  };
  void open(Opened& o, const std::string& base) {
    o.slots[kSlotS] = Sqlite3Tool::OpenDb(base + "/script.pkdb", true);
    o.slots[kSlotU] = Sqlite3Tool::OpenDb(base + "/ui.pkdb", true);
    o.patch = Sqlite3Tool::OpenDb(base + "/patch.pkdb", false);
  }

  std::string snapshotOf(const std::string& file) {
    sqlite3* h = Sqlite3Tool::OpenDb(file, true);
    if (!h) return "<cannot open>";
    std::string s = snapshot(h);
    Sqlite3Tool::CloseDb(h);
    return s;
  }

  testsupport::TempDir dir_;
};

TEST_F(Sqlite3ToolMerge, RowsGoToTheSlotOfTheirFirstLetterAsStored) {
  install("script.pkdb", {{"script/a.lua", 1}});
  install("ui.pkdb", {{"ui/a.png", 1}});
  makePatch({{"script/a.lua", 2}, {"ui/b.png", 2}, {"data/x.bin", 2}, {"Zed/y", 2}, {"", 2}});
  Opened o;
  open(o, dir_.path());
  int calls = 0;
  long total = 0;
  testsupport::LogCapture log;
  ASSERT_TRUE(Sqlite3Tool::MergePatchDbArray(
      o.slots, o.patch,
      [&](int len) {
        ++calls;
        total += len;
      },
      false));
  // Progress counts every row, routed or not.
  EXPECT_EQ(calls, 5);
  long expected = 0;
  for (const auto& r : Sqlite3Tool::CacheFileList(o.patch)) expected += r.data_len;
  EXPECT_EQ(total, expected);
  EXPECT_TRUE(log.contains("patch err, data/x.bin"));
  EXPECT_TRUE(log.contains("patch err, Zed/y"));
  EXPECT_TRUE(log.contains("patch err, "));

  EXPECT_EQ(get(o.slots[kSlotS], "script/a.lua"), "new script/a.lua");
  EXPECT_EQ(get(o.slots[kSlotU], "ui/b.png"), "new ui/b.png");
  EXPECT_EQ(get(o.slots[kSlotU], "ui/a.png"), "old ui/a.png");
  EXPECT_EQ(get(o.slots[kSlotS], "ui/b.png"), "<none>");
  // Content is never re-encoded: the stored bytes are the patch's bytes.
  EXPECT_EQ(rawContent(o.slots[kSlotU], "ui/b.png"), rawContent(o.patch, "ui/b.png"));
  EXPECT_EQ(sqlite3_get_autocommit(o.slots[kSlotS]), 1);
}

TEST_F(Sqlite3ToolMerge, NewerOnlySkipsRowsThatAreNotNewer) {
  install("script.pkdb", {{"script/same.lua", 3}, {"script/up.lua", 3}, {"script/down.lua", 3}});
  install("ui.pkdb", {});
  makePatch({{"script/same.lua", 3},
             {"script/up.lua", 4},
             {"script/down.lua", 2},
             {"script/added.lua", 1}});
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      // name: (after newerOnly, after a full merge)
      {"script/same.lua", {"old script/same.lua", "new script/same.lua"}},
      {"script/up.lua", {"new script/up.lua", "new script/up.lua"}},
      {"script/down.lua", {"old script/down.lua", "new script/down.lua"}},
      {"script/added.lua", {"new script/added.lua", "new script/added.lua"}},
  };
  for (bool newerOnly : {true, false}) {
    testsupport::TempDir copy;
    std::filesystem::copy(dir_.path(), copy.path(), std::filesystem::copy_options::recursive);
    Opened o;
    open(o, copy.path());
    ASSERT_TRUE(Sqlite3Tool::MergePatchDbArray(o.slots, o.patch, nullptr, newerOnly));
    for (const auto& e : expected) {
      EXPECT_EQ(get(o.slots[kSlotS], e.first), newerOnly ? e.second.first : e.second.second)
          << e.first << " newerOnly " << newerOnly;
    }
  }
}

// A failed row write used to leave the rows before it merged: a mix of old and new files that
// no version describes. Now every target's share is rolled back.
TEST_F(Sqlite3ToolMerge, AFailedRowWriteRollsBackEveryTarget) {
  install("script.pkdb", {{"script/a.lua", 1}});
  install("ui.pkdb", {{"ui/a.png", 1}});
  makePatch({{"script/a.lua", 2},
             {"script/b.lua", 2},
             {"ui/a.png", 2},
             {"ui/bad.png", 2},
             {"ui/c.png", 2}});
  const std::string scriptBefore = snapshotOf(path("script.pkdb"));
  const std::string uiBefore = snapshotOf(path("ui.pkdb"));
  Opened o;
  open(o, dir_.path());
  ASSERT_TRUE(Sqlite3Tool::ExcuteQueryNoResult(
      o.slots[kSlotU],
      "create trigger refuse before insert on file_info when new.file_name = 'ui/bad.png' "
      "begin select raise(abort, 'refused'); end;"));
  EXPECT_FALSE(Sqlite3Tool::MergePatchDbArray(o.slots, o.patch, nullptr, false));
  EXPECT_EQ(snapshot(o.slots[kSlotS]), scriptBefore);
  EXPECT_EQ(snapshot(o.slots[kSlotU]), uiBefore);
  EXPECT_EQ(sqlite3_get_autocommit(o.slots[kSlotS]), 1);
  EXPECT_EQ(sqlite3_get_autocommit(o.slots[kSlotU]), 1);

  // The single-target merge follows the same rule.
  EXPECT_FALSE(Sqlite3Tool::MergePatchDb(o.slots[kSlotU], o.patch, false));
  EXPECT_EQ(snapshot(o.slots[kSlotU]), uiBefore);
  ASSERT_TRUE(Sqlite3Tool::ExcuteQueryNoResult(o.slots[kSlotU], "drop trigger refuse"));
  EXPECT_TRUE(Sqlite3Tool::MergePatchDb(o.slots[kSlotU], o.patch, false));
  // Every row goes to the one target, whatever its first letter.
  EXPECT_EQ(get(o.slots[kSlotU], "script/b.lua"), "new script/b.lua");
  EXPECT_EQ(get(o.slots[kSlotU], "ui/bad.png"), "new ui/bad.png");
}

TEST_F(Sqlite3ToolMerge, ACallersOpenTransactionIsJoinedNotEnded) {
  install("script.pkdb", {{"script/a.lua", 1}});
  install("ui.pkdb", {});
  makePatch({{"script/a.lua", 2}});
  const std::string before = snapshotOf(path("script.pkdb"));
  Opened o;
  open(o, dir_.path());
  ASSERT_TRUE(Sqlite3Tool::BeginTransition(o.slots[kSlotS]));
  ASSERT_TRUE(Sqlite3Tool::MergePatchDbArray(o.slots, o.patch, nullptr, false));
  EXPECT_EQ(sqlite3_get_autocommit(o.slots[kSlotS]), 0);
  EXPECT_EQ(get(o.slots[kSlotS], "script/a.lua"), "new script/a.lua");
  ASSERT_TRUE(Sqlite3Tool::RollbackTransition(o.slots[kSlotS]));
  EXPECT_EQ(snapshot(o.slots[kSlotS]), before);
}

TEST_F(Sqlite3ToolMerge, UnreadablePatchesFail) {
  install("script.pkdb", {});
  Opened o;
  o.slots[kSlotS] = Sqlite3Tool::OpenDb(path("script.pkdb"), true);
  sqlite3* empty = nullptr;
  ASSERT_EQ(sqlite3_open(path("empty.db").c_str(), &empty), SQLITE_OK);
  EXPECT_FALSE(Sqlite3Tool::MergePatchDbArray(o.slots, empty, nullptr, false));
  EXPECT_FALSE(Sqlite3Tool::MergePatchDb(o.slots[kSlotS], empty, false));
  sqlite3_close(empty);
  EXPECT_FALSE(Sqlite3Tool::MergePatchDbArray(o.slots, nullptr, nullptr, false));
  EXPECT_FALSE(Sqlite3Tool::MergePatchDbArray(nullptr, o.slots[kSlotS], nullptr, false));
  EXPECT_FALSE(Sqlite3Tool::MergePatchDb(nullptr, o.slots[kSlotS], false));
}

// A merge killed halfway used to leave a mix of old and new rows (and each row paid its own
// journal). Each target's share is now one transaction: a child process is killed at several
// points of a merge large enough to spill pages into the database file before its commit, and
// every database must afterwards pass the integrity check and be wholly old or wholly new.
class Sqlite3ToolKilledMerge : public Sqlite3ToolMerge {
 protected:
  static constexpr int kScriptRows = 20;
  static constexpr int kUiRows = 240;  // 240 x 16 KiB is more than the page cache holds

  void SetUp() override {
    std::vector<std::pair<std::string, int>> installedScript, installedUi, patch;
    for (int i = 0; i < kScriptRows; ++i) {
      const std::string name = "script/m" + std::to_string(i) + ".lua";
      if (i % 2 == 0) installedScript.push_back({name, 1});
      patch.push_back({name, 2});
    }
    for (int i = 0; i < kUiRows; ++i) {
      const std::string name = "ui/p" + std::to_string(i) + ".png";
      if (i % 3 == 0) installedUi.push_back({name, 1});
      patch.push_back({name, 2});
    }
    install("script.pkdb", installedScript);
    install("ui.pkdb", installedUi);
    makePatch(patch, 16384);
    oldScript_ = snapshotOf(path("script.pkdb"));
    oldUi_ = snapshotOf(path("ui.pkdb"));
    testsupport::TempDir whole;
    std::filesystem::copy(dir_.path(), whole.path(), std::filesystem::copy_options::recursive);
    {
      Opened o;
      open(o, whole.path());
      ASSERT_TRUE(Sqlite3Tool::MergePatchDbArray(o.slots, o.patch, nullptr, false));
    }
    newScript_ = snapshotOf(whole.path() + "/script.pkdb");
    newUi_ = snapshotOf(whole.path() + "/ui.pkdb");
    ASSERT_NE(oldScript_, newScript_);
    ASSERT_NE(oldUi_, newUi_);
  }

  // Runs the merge in a child that kills itself at patch row `killAtRow` (1-based; 0: never)
  // or, with killAtUiCommit, when the ui database starts to commit. OUT: how the child ended.
  bool runChild(int killAtRow, bool killAtUiCommit, bool& killed) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      Opened o;
      open(o, dir_.path());
      if (killAtUiCommit) {
        sqlite3_commit_hook(
            o.slots[kSlotU],
            [](void*) -> int {
              kill(getpid(), SIGKILL);
              return 0;
            },
            nullptr);
      }
      int row = 0;
      const bool ok = Sqlite3Tool::MergePatchDbArray(
          o.slots, o.patch,
          [&](int) {
            if (++row == killAtRow) kill(getpid(), SIGKILL);
          },
          false);
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  void expectIntact(const std::string& file, const std::string& oldSnap, const std::string& newSnap,
                    bool wantNew, const std::string& label) {
    sqlite3* h = Sqlite3Tool::OpenDb(file, true);
    ASSERT_NE(h, nullptr) << label;
    EXPECT_EQ(scalar(h, "pragma integrity_check"), "ok") << label;
    const std::string snap = snapshot(h);
    Sqlite3Tool::CloseDb(h);
    EXPECT_TRUE(snap == oldSnap || snap == newSnap) << label << ": a mix of old and new";
    EXPECT_EQ(snap == newSnap, wantNew) << label;
  }

  std::string oldScript_, oldUi_, newScript_, newUi_;
};

TEST_F(Sqlite3ToolKilledMerge, EveryDatabaseIsWhollyOldOrWhollyNew) {
  const struct {
    const char* label;
    int killAtRow;
    bool killAtUiCommit;
    bool scriptNew, uiNew;
    bool uiFileWritten;  // the killed transaction had already written into ui.pkdb itself
  } cases[] = {
      {"killed at the first row", 1, false, false, false, false},
      {"killed inside the script rows", kScriptRows / 2, false, false, false, false},
      {"killed inside the ui rows after a cache spill", kScriptRows + 200, false, false, false,
       true},
      {"killed at the last row", kScriptRows + kUiRows, false, false, false, true},
      {"killed as ui commits, after script committed", 0, true, true, false, true},
      {"not killed", 0, false, true, true, true},
  };
  for (const auto& c : cases) {
    testsupport::TempDir saved;
    std::filesystem::copy(dir_.path(), saved.path(), std::filesystem::copy_options::recursive);
    bool killed = false;
    ASSERT_TRUE(runChild(c.killAtRow, c.killAtUiCommit, killed)) << c.label;
    EXPECT_EQ(killed, c.killAtRow != 0 || c.killAtUiCommit) << c.label;
    EXPECT_EQ(
        testsupport::readFile(path("ui.pkdb")) != testsupport::readFile(saved.file("ui.pkdb")),
        c.uiFileWritten)
        << c.label;
    expectIntact(path("script.pkdb"), oldScript_, newScript_, c.scriptNew, c.label);
    expectIntact(path("ui.pkdb"), oldUi_, newUi_, c.uiNew, c.label);
    // Start the next case from the installed state again.
    for (const char* f : {"script.pkdb", "ui.pkdb"}) {
      std::filesystem::copy_file(saved.path() + "/" + f, path(f),
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::remove(path(f) + "-journal");
    }
  }
}

}  // namespace
