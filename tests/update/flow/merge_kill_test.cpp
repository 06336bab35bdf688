// A process killed while VersionManager merges a patch: each package database must come back
// wholly old or wholly new (and pass SQLite's integrity check), and the local version file may
// only name the new version once every share of the merge is in; otherwise it still offers the
// pack. The merge runs in a forked child that the parent kills with SIGKILL at 200 points
// spread over the merge (chosen by a seeded generator), or that kills itself at the commit of
// one database.
//
// Each database commits on its own, so a kill between the commits left a mixed set (script and
// effect new, ui old, the version file old) that a game started offline ran half updated. The
// next start's InitDB (a second forked child) must bring the set back whole from the kept pack
// file; a database damaged by a power loss is replaced by its shipped copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/platform/application.h"
#include "engine/platform/file_utils.h"
#include "resource/res_service.h"
#include "tests/support/temp_dir.h"
#include "update/db_file_info.h"
#include "update/flow/version_manager.h"
#include "update/pack_version_file.h"
#include "update/packs_db.h"
#include "update/path_tool.h"
#include "update/sqlite3_tool.h"

namespace {

using update::PathTool;
using update::Sqlite3Tool;

const char* const kTargets[] = {"script.pkdb", "ui.pkdb", "effect.pkdb"};
const char* const kDirs[] = {"scripts", "ui", "effect"};
constexpr int kRowsPerTarget = 150;

class ChildApp : public engine::Application {
 public:
  bool applicationDidFinishLaunching() override { return true; }
};

std::string RandomBytes(std::size_t n, std::mt19937& gen) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

void FillDb(const std::string& path, int version, int rows, const char* dir, std::mt19937& gen) {
  sqlite3* db = Sqlite3Tool::OpenOrCreateDb(path);
  ASSERT_NE(db, nullptr) << path;
  Sqlite3Tool::BeginTransition(db);
  for (int i = 0; i < rows; ++i) {
    const std::string name = std::string(dir) + "/file" + std::to_string(i) + ".bin";
    const std::string content = RandomBytes(3000, gen);
    update::DbFileInfo info;
    const update::PathHashInfo hash = PathTool::GetPathHashInfo(name.c_str());
    info.hash0 = hash.hash0;
    info.hash1 = hash.hash1;
    info.hash2 = hash.hash2;
    info.version = version;
    info.file_name = name;
    ASSERT_TRUE(Sqlite3Tool::ReplaceFileInfoToDb(
        db, info, content.data(), static_cast<unsigned>(content.size()), false, false));
  }
  Sqlite3Tool::CommitTransition(db);
  Sqlite3Tool::CloseDb(db);
}

std::string VersionXml(int max_version, const std::string& packs) {
  return "<?xml version=\"1.0\"?><PackFile max_version=\"" + std::to_string(max_version) +
         "\" app_version_code=\"7\" app_version=\"1.0\"><PackInfoList>" + packs +
         "</PackInfoList></PackFile>";
}

int KillAtCommit(void*) {
  ::kill(::getpid(), SIGKILL);
  return 0;
}

// What a child sets up: the application, its directories under `dir`, the resource service.
struct ChildWorld {
  explicit ChildWorld(const char* dir) : root(std::string(dir) + "/") {
    app.setAppVersionCode(7);
    engine::FileUtils::getInstance()->setWritablePath(root);
    engine::FileUtils::getInstance()->setDefaultResourceRootPath(root + "assets/");
    service = new resource::ResService();
  }
  std::string root;
  ChildApp app;
  resource::ResService* service = nullptr;
};

// The child: one merge of patchs/2.pkdb through VersionManager, as the merge task runs it.
// Runs in a forked copy of this test program (no exec: the cheapest process that still goes
// through the real merge, so the kill loop stays short); reports on its standard output.
int RunMergeChild(const std::string& dir, const char* kill_at_commit) {
  ChildWorld world(dir.c_str());
  const std::string& root = world.root;
  resource::ResService* service = world.service;
  update::VersionManager* vm = new update::VersionManager();
  vm->InitLocalFiles();
  update::PackVersionFile remote;
  if (!remote.Load(root + "remote.xml") ||
      vm->CompareVersionFiles(vm->GetLocalFile(), remote) != 1) {
    std::printf("[child] nothing to merge\n");
    return 3;
  }
  if (kill_at_commit) {
    service->GetOrCreatePatchDB(update::packs_db);
    sqlite3_commit_hook(service->GetPatchDB(kill_at_commit[0]), KillAtCommit, nullptr);
  }
  std::printf("[child] merging\n");
  std::fflush(stdout);
  const bool ok = vm->PatchDBFile(0, root + "patchs/2.pkdb");
  std::printf("[child] merged %d\n", ok ? 1 : 0);
  vm->release();
  service->release();
  return 0;
}

// The next start, offline: start-up reconciliation and InitDB, as the scripts run them.
int RunStartAgainChild(const std::string& dir) {
  ChildWorld world(dir.c_str());
  resource::ResService* service = world.service;
  service->Start();
  update::VersionManager* vm = new update::VersionManager();
  vm->InitLocalFiles();
  vm->InitDB();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (vm->GetProgressListener() && std::chrono::steady_clock::now() < until) {
    service->update(0.016f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("[child] started %d\n", vm->GetProgressListener() ? 0 : 1);
  vm->release();
  service->Stop();
  service->release();
  return 0;
}

class MergeKillTest : public ::testing::Test {
 protected:
  // The starting state: three databases at version 1, a local file at 1, a patch at 2 that
  // replaces every row of the three, and the remote file that lists it.
  void SetUp() override {
    std::mt19937 gen(11);
    for (int i = 0; i < 3; ++i) {
      FillDb(template_.file(kTargets[i]), 1, kRowsPerTarget, kDirs[i], gen);
      FillDb(template_.file("patchs/2.pkdb"), 2, kRowsPerTarget, kDirs[i], gen);
    }
    PathTool::CreateDirectoryInDisk(template_.file("assets"));
    testsupport::writeFile(template_.file("pack_version.xml"), VersionXml(1, ""));
    unsigned size = 0;
    PathTool::GetFileSize(template_.file("patchs/2.pkdb"), size);
    testsupport::writeFile(template_.file("remote.xml"),
                           VersionXml(2, "<PackInfo version=\"2\" sub_dir=\"2\" md5=\"" +
                                             PathTool::GetFileMd5(template_.file("patchs/2.pkdb")) +
                                             "\" size=\"" + std::to_string(size) + "\"/>"));
  }

  // Copied by the file system: the kill loop copies the tree 200 times, and reading it through
  // a string costs more than the merge in a sanitizer build.
  static void CopyTree(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(to + "/patchs");
    std::filesystem::create_directories(to + "/assets");
    for (const char* name : {"script.pkdb", "ui.pkdb", "effect.pkdb", "patchs/2.pkdb",
                             "pack_version.xml", "remote.xml"}) {
      std::filesystem::copy_file(from + "/" + name, to + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  enum Child { kMerge, kStartAgain };
  // Forks the child on dir; returns its pid, with *out reading its standard output.
  static pid_t Spawn(const std::string& dir, int* out, const char* kill_at_commit = nullptr,
                     Child child = kMerge) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      const int code =
          child == kMerge ? RunMergeChild(dir, kill_at_commit) : RunStartAgainChild(dir);
      std::fflush(stdout);
      // No exit handlers: the copy of the parent's state is not this process's to tear down.
      ::_exit(code);
    }
    ::close(fds[1]);
    *out = fds[0];
    return pid;
  }
  // Reads until `marker` shows up or the pipe closes.
  static bool ReadUntil(int fd, const std::string& marker, std::string* seen) {
    char buf[512];
    while (seen->find(marker) == std::string::npos) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      seen->append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Runs the merge on dir in a child that kills itself at the commit of database `letter`.
  static ::testing::AssertionResult MergeKilledAtCommit(const std::string& dir,
                                                        const char* letter) {
    int out = -1;
    const pid_t pid = Spawn(dir, &out, letter);
    if (pid <= 0) return ::testing::AssertionFailure() << "cannot start the child";
    std::string seen;
    ReadUntil(out, "[child] merged", &seen);
    ::close(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) return ::testing::AssertionFailure() << "not killed: " << seen;
    return ::testing::AssertionSuccess();
  }

  // Runs the next start (InitLocalFiles, InitDB) on dir to its end; returns what it printed.
  static std::string StartAgain(const std::string& dir) {
    int out = -1;
    const pid_t pid = Spawn(dir, &out, nullptr, kStartAgain);
    EXPECT_GT(pid, 0);
    std::string seen;
    EXPECT_TRUE(ReadUntil(out, "[child] started 1", &seen)) << seen;
    ::close(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seen;
  }
  // The number of the three databases holding the new rows, and the version file's version;
  // fails the test for a database that is mixed in itself or damaged.
  static std::pair<int, int> SetState(const std::string& dir) {
    int new_count = 0;
    for (const char* name : kTargets) new_count += DatabaseState(dir + "/" + name);
    update::PackVersionFile local;
    EXPECT_TRUE(local.Load(dir + "/pack_version.xml")) << "the version file must stay whole";
    return {new_count, local.max_version};
  }

  // 0 wholly old, 1 wholly new; fails the test for a mixed or damaged database.
  static int DatabaseState(const std::string& path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    const std::string check = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    EXPECT_EQ(check, "ok") << path;
    int old_rows = 0, new_rows = 0;
    for (const update::DbFileInfo& row : Sqlite3Tool::CacheFileList(db)) {
      (row.version == 2 ? new_rows : old_rows) += 1;
    }
    sqlite3_close(db);
    EXPECT_EQ(old_rows + new_rows, kRowsPerTarget) << path;
    EXPECT_TRUE(old_rows == 0 || new_rows == 0)
        << path << " is part old (" << old_rows << ") part new (" << new_rows << ")";
    return new_rows > 0 ? 1 : 0;
  }

  testsupport::TempDir template_;
};

TEST_F(MergeKillTest, KilledMergesLeaveEachDatabaseWholeAndTheVersionFileHonest) {
  // Uncut runs for the length of a merge (the longest of three: runs vary, most of all in a
  // sanitizer build, and a window too short would leave the commits at the end unhit).
  double merge_ms = 0;
  for (int run = 0; run < 3; ++run) {
    testsupport::TempDir dir;
    CopyTree(template_.path(), dir.path());
    int out = -1;
    const pid_t pid = Spawn(dir.path(), &out);
    ASSERT_GT(pid, 0);
    std::string seen;
    ASSERT_TRUE(ReadUntil(out, "[child] merging", &seen)) << seen;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ReadUntil(out, "[child] merged 1", &seen)) << seen;
    merge_ms =
        std::max(merge_ms,
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    ::close(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    update::PackVersionFile local;
    ASSERT_TRUE(local.Load(dir.file("pack_version.xml")));
    EXPECT_EQ(local.max_version, 2);
    for (const char* name : kTargets) EXPECT_EQ(DatabaseState(dir.file(name)), 1) << name;
  }

  constexpr int kKills = 200;
  std::mt19937 gen(19);
  // Points over the merge and a little past it.
  std::uniform_real_distribution<double> point_us(0, merge_ms * 1300.0);
  int all_old = 0, all_new = 0, mixed = 0;
  const auto kills_start = std::chrono::steady_clock::now();
  for (int k = 0; k < kKills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    testsupport::TempDir dir;
    CopyTree(template_.path(), dir.path());
    int out = -1;
    const pid_t pid = Spawn(dir.path(), &out);
    ASSERT_GT(pid, 0);
    std::string seen;
    ASSERT_TRUE(ReadUntil(out, "[child] merging", &seen)) << seen;
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(point_us(gen))));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out);

    int new_count = 0;
    for (const char* name : kTargets) new_count += DatabaseState(dir.file(name));
    update::PackVersionFile local;
    ASSERT_TRUE(local.Load(dir.file("pack_version.xml"))) << "the version file must stay whole";
    if (local.max_version == 2) {
      EXPECT_EQ(new_count, 3) << "the version file names a merge that is not all in";
    } else {
      EXPECT_EQ(local.max_version, 1);
      update::PackVersionFile remote;
      ASSERT_TRUE(remote.Load(dir.file("remote.xml")));
      std::vector<update::DiffPackInfo> offered;
      remote.GetDiffPacks(local.max_version, offered);
      EXPECT_EQ(offered.size(), 1u) << "the pack must be offered again";
    }
    (new_count == 0 ? all_old : new_count == 3 ? all_new : mixed) += 1;
    StartAgain(dir.path());
    const std::pair<int, int> after = SetState(dir.path());
    EXPECT_TRUE(after == std::make_pair(3, 2) || after == std::make_pair(0, 1))
        << after.first << " of 3 databases new, version file at " << after.second;
  }
  std::printf(
      "merge %.1f ms; %d kills and restarts in %.1f s: %d all old, %d all new, %d part-merged "
      "sets\n",
      merge_ms, kKills,
      std::chrono::duration<double>(std::chrono::steady_clock::now() - kills_start).count(),
      all_old, all_new, mixed);
}

// Kills at the commit of each database in turn (effect, script and ui commit in that order):
// the first leaves nothing committed, the others a mixed set. The next start finishes the
// merge from the kept file, offline, and the version file names the pack.
TEST_F(MergeKillTest, AStartAfterAKillBetweenTheCommitsFinishesTheMerge) {
  const struct {
    const char* letter;
    int new_before;
  } cases[] = {{"e", 0}, {"s", 1}, {"u", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("killed at the commit of ") + c.letter);
    testsupport::TempDir dir;
    CopyTree(template_.path(), dir.path());
    ASSERT_TRUE(MergeKilledAtCommit(dir.path(), c.letter));
    EXPECT_EQ(SetState(dir.path()), std::make_pair(c.new_before, 1));

    const std::string log = StartAgain(dir.path());
    EXPECT_NE(log.find("InitDB: the merge of pack 2 was cut off"), std::string::npos) << log;
    EXPECT_NE(log.find("InitDB: the merge of pack 2 is finished"), std::string::npos) << log;
    EXPECT_EQ(SetState(dir.path()), std::make_pair(3, 2));
    EXPECT_FALSE(PathTool::IsFileExsit(dir.file("patchs/2.pkdb")));
  }
}

// A power loss during the merge (databases are written without syncing) can damage the file
// being written. The next start checks the databases of the cut-off merge: a damaged one is
// replaced by the shipped copy and every pack since the shipped ones is offered again.
TEST_F(MergeKillTest, ADatabaseDamagedByAPowerLossIsReplacedAndItsPacksOfferedAgain) {
  testsupport::TempDir dir;
  CopyTree(template_.path(), dir.path());
  // The shipped files: the databases as installed, the version file at 1.
  for (const char* name : kTargets) {
    testsupport::writeFile(dir.file(std::string("assets/") + name),
                           testsupport::readFile(template_.file(name)));
  }
  testsupport::writeFile(dir.file("assets/pack_version.xml"), VersionXml(1, ""));
  ASSERT_TRUE(MergeKilledAtCommit(dir.path(), "u"));
  // Pages in the middle of script.pkdb, which had committed, lost on the way to the disk.
  {
    std::string bytes = testsupport::readFile(dir.file("script.pkdb"));
    ASSERT_GT(bytes.size(), 40u * 4096);
    std::fill(bytes.begin() + 20 * 4096, bytes.begin() + 30 * 4096, '\x5a');
    testsupport::writeFile(dir.file("script.pkdb"), bytes);
  }

  const std::string log = StartAgain(dir.path());
  EXPECT_NE(log.find("InitDB: script.pkdb is damaged, replaced from the shipped copy"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("InitDB: the packs after version 1 are offered again"), std::string::npos)
      << log;
  EXPECT_EQ(DatabaseState(dir.file("script.pkdb")), 0);  // whole again, as shipped
  update::PackVersionFile local;
  ASSERT_TRUE(local.Load(dir.file("pack_version.xml")));
  EXPECT_EQ(local.max_version, 1);
  EXPECT_FALSE(local.HasMergingPack());
  update::PackVersionFile remote;
  ASSERT_TRUE(remote.Load(dir.file("remote.xml")));
  std::vector<update::DiffPackInfo> offered;
  remote.GetDiffPacks(local.max_version, offered);
  EXPECT_EQ(offered.size(), 1u);
}

}  // namespace
