// The whole hot update as it runs on a device: build/bin/rrtool publishes two patches into a
// directory served by nginx on 127.0.0.1, build/bin/riverrun boots with assets that ship a
// pack_version.xml and package databases, and the assets' main script drives InitDB,
// GetVersionInfo and LoadNextDiffPatch for each pack, then requires a module that only the
// second patch carries.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "update/pack_version_file.h"
#include "update/path_tool.h"
#include "update/sqlite3_tool.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

const std::string kBin = std::string(RR_BINARY_DIR) + "/bin/";

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Gives -1 for a path that stat cannot read, so a caller testing for <= 0 treats a missing file
// and an empty one alike.
long FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The status starts at -1 and keeps it when the command could not be started, so a failed launch
// does not pass for an exit code of 0 or 4.
struct RunResult {
  int status = -1;
  std::string output;
  bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
};

// Runs the command through the shell with stderr folded into stdout, so has() can find log lines
// from either stream. Output is read to its end before pclose; waiting first could block forever
// on a child stuck writing to a full pipe.
RunResult RunCommand(const std::string& command) {
  RunResult r;
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int raw = ::pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// The assets' entry script. Prints one "[upd] ..." line per step; ends the process with 0
// once every pack is merged, 4 when a step fails, 5 when the remote file cannot be fetched.
const char kMainScript[] = R"LUA(
local URL = "@URL@"
local function say(fmt, ...) print("[upd] " .. string.format(fmt, ...)) io.stdout:flush() end
say("module before start: %s", require("game.hello"))
local vm, count, pos = nil, 0, 0
local function finish(status) say("end %d", status) os.exit(status) end
local function next_pack()
  pos = pos + 1
  if pos > count then
    package.loaded["game.hello"] = nil
    local found, second = pcall(require, "game.second")
    say("modules after update: %s %s", require("game.hello"), found and second or "missing")
    finish(0)
  end
  say("load pack %d: %s", pos, tostring(vm:LoadNextDiffPatch(pos)))
end
local function on_version(result, n, local_max, remote_max, local_app, remote_app, app_size,
                          update_url, total)
  say("version info %d %d %d %d %d", result, n, local_max, remote_max, total)
  if result == 0 then finish(0) end
  if result == 2 then
    say("load app: %s", tostring(vm:LoadNewAppPatch("1.1")))
    return
  end
  if result ~= 1 then finish(5) end
  count = n
  next_pack()
end
local function on_step(code, ok, finished, progress, speed)
  if ok and not finished then
    say("step %d progress %.3f speed %.1f", code, progress, speed)
    return
  end
  say("step %d ok=%s", code, tostring(ok))
  if not ok then finish(4) end
  if code == -2 then
    if "@MODE@" == "initdb" then
      package.loaded["game.hello"] = nil
      say("module from the databases: %s", require("game.hello"))
      finish(0)
    end
    vm:GetVersionInfo(on_version, URL .. "/pack_version.xml")
  elseif code == 3 then
    next_pack()
  elseif code == 2 then
    finish(0)
  end
end
function Start()
  engine.ResService:getInstance():SetRemoteUrlPath(URL .. "/")
  vm = VersionManager:getInstance()
  vm:SetUpdateCallBack(on_step)
  vm:InitDB()
end
function Update() end
)LUA";

// Replaces each occurrence from left to right and resumes after the inserted text, so a
// replacement that contains the search text is not expanded again. The search text must not be
// empty, as find would then match at every position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

// Gives each test its own four temporary directories, filled by SetUp with shipped assets at
// version 1 and a server root offering patches 2 and 3. A test starts nginx on that root, calls
// WriteMain to put the server's address into the script, then Boot to run the game. The writable
// directory survives between boots of one test, so a second Boot continues from what the first one
// merged.
class HotUpdateEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Exists(kBin + "riverrun") || !Exists(kBin + "rrtool")) {
      GTEST_SKIP() << "build/bin/riverrun or build/bin/rrtool is missing in " << kBin
                   << " (build the riverrun and rrtool targets)";
    }
    // Three trees: shipped (v1), patch 2 (hello changed), patch 3 (hello changed again and a
    // module of its own).
    Tree("v1", {{"scripts/game/hello.lua", "return 'v1'"}});
    // The random payload first appears here and stays the same in v3, so patch 2 is the large one
    // that the slowed and interrupted downloads act on.
    Tree("v2", {{"scripts/game/hello.lua", "return 'v2'"},
                {"ui/panel.xml", "<panel/>"},
                {"effect/data.bin", payload_}});
    Tree("v3", {{"scripts/game/hello.lua", "return 'v3'"},
                {"scripts/game/second.lua", "return 'second'"},
                {"ui/panel.xml", "<panel/>"},
                {"effect/data.bin", payload_}});
    ASSERT_EQ(Tool("pack " + work_.file("v1") + " --out " + assets_.path()).status, 0);
    ASSERT_EQ(Tool("patch --from " + work_.file("v1") + " --to " + work_.file("v2") +
                   " --version 2 --out " + work_.file("p2.pkdb"))
                  .status,
              0);
    // Built against v2, not v1, so patch 3 describes only the change from 2 to 3 and relies on
    // patch 2 being merged first.
    ASSERT_EQ(Tool("patch --from " + work_.file("v2") + " --to " + work_.file("v3") +
                   " --version 3 --out " + work_.file("p3.pkdb"))
                  .status,
              0);
    for (int v : {2, 3}) {
      const RunResult r =
          Tool("publish --root " + server_root_.path() + " --patch " +
               work_.file("p" + std::to_string(v) + ".pkdb") + " --version " + std::to_string(v));
      ASSERT_EQ(r.status, 0) << r.output;
    }
    // The shipped version file: version 1. The assets also hold the module itself, so a read
    // that skips the databases is told apart by its text.
    writeFile(assets_.file("pack_version.xml"),
              "<?xml version=\"1.0\"?><PackFile max_version=\"1\" app_version_code=\"1\" "
              "app_version=\"1.0\"><PackInfoList/></PackFile>");
    writeFile(assets_.file("scripts/game/hello.lua"), "return 'assets'");
  }

  void Tree(const std::string& name,
            const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& f : files) writeFile(work_.file(name + "/" + f.first), f.second);
  }
  RunResult Tool(const std::string& args) { return RunCommand(kBin + "rrtool " + args); }

  // Needs the server first, since its address goes into the script; the address is inserted
  // without a trailing slash because the script adds its own. The script compares the mode only
  // with "initdb", so the default "update" simply goes on to GetVersionInfo. A later call
  // overwrites the script for the next Boot.
  void WriteMain(const testsupport::NginxServer& server, const std::string& mode = "update") {
    writeFile(assets_.file("scripts/main.lua"),
              Replace(Replace(kMainScript, "@URL@", server.url("")), "@MODE@", mode));
  }
  RunResult Boot(const std::string& extra = "") {
    return RunCommand(kBin + "riverrun --assets " + assets_.path() + " --writable " +
                      writable_.path() + " --frames 60000 " + extra);
  }
  int LocalMaxVersion() {
    update::PackVersionFile local;
    if (!local.Load(writable_.file("pack_version.xml"))) return -1;
    return local.max_version;
  }
  // Every writable package database passes SQLite's own check.
  void ExpectDatabasesIntact() {
    for (const char* name : {"script.pkdb", "ui.pkdb", "effect.pkdb"}) {
      const std::string path = writable_.file(name);
      // A missing database is skipped, so a pass says nothing about which databases exist.
      if (!Exists(path)) continue;
      sqlite3* db = update::Sqlite3Tool::OpenDb(path, false);
      ASSERT_NE(db, nullptr) << path;
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
      // A sound database yields the single row "ok", while a damaged one yields rows describing
      // the problems, so the first row decides.
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") << path;
      // The text belongs to the statement, so it is compared before the finalize, and the
      // statement goes before the connection it uses.
      sqlite3_finalize(st);
      update::Sqlite3Tool::CloseDb(db);
    }
  }
  void SetServerMd5(int version, const std::string& md5) {
    update::PackVersionFile remote;
    ASSERT_TRUE(remote.Load(server_root_.file("pack_version.xml")));
    for (update::PackInfo& p : remote.pack_infos) {
      if (p.version == version) update::CopyPackText(p.md5, sizeof p.md5, md5.c_str());
    }
    ASSERT_TRUE(
        remote.Save(server_root_.file("pack_version.xml"), update::PackVersionFile::kServerForm));
  }

  // Large enough that a slowed download takes several seconds, incompressible so the patch
  // stays that large.
  const std::string payload_ = RandomBytes(256 * 1024, 7);
  // work_ holds the source trees and built patches, assets_ what the game ships with, writable_
  // what it keeps between boots, and server_root_ what nginx serves.
  testsupport::TempDir work_;
  testsupport::TempDir assets_;
  testsupport::TempDir writable_;
  testsupport::TempDir server_root_;
};

TEST_F(HotUpdateEndToEndTest, BothPatchesAreDownloadedMergedAndServeTheirScripts) {
  // Slowed so the first patch spans frames and more than a second: progress and speed reach
  // the script while it downloads.
  testsupport::NginxOptions options;
  options.rate_limits.push_back({"/patchs/", 96 * 1024});
  testsupport::NginxServer server(server_root_.path(), options);
  ASSERT_TRUE(server.running()) << server.error();
  WriteMain(server);
  const RunResult r = Boot();
  ASSERT_EQ(r.status, 0) << r.output;
  // Before "Start" returns the switch is off: the module comes from the assets.
  EXPECT_TRUE(r.has("[upd] module before start: assets")) << r.output;
  EXPECT_TRUE(r.has("[upd] step -2 ok=true")) << r.output;
  // The script prints result, pack count, local version, remote version and total: 1 means packs
  // to load, here 2 of them to get from version 1 to 3. The total after the trailing space is left
  // open.
  EXPECT_TRUE(r.has("[upd] version info 1 2 1 3 ")) << r.output;
  EXPECT_TRUE(r.has("[upd] load pack 1: true")) << r.output;
  EXPECT_TRUE(r.has("[upd] load pack 2: true")) << r.output;
  EXPECT_TRUE(r.has("[upd] step 1 progress ")) << r.output;
  // Wants a sample taken midway: progress below 1 with a speed whose first digit is not zero, so
  // "speed 0.0" does not count.
  EXPECT_TRUE(std::regex_search(r.output, std::regex("step 1 progress 0\\.[0-9]+ speed [1-9]")))
      << "no speed sample reached the script\n"
      << r.output;
  EXPECT_TRUE(r.has("[upd] step 3 ok=true")) << r.output;
  EXPECT_TRUE(r.has("Load Patch DB Succeeded: " + writable_.path() + "/patchs/2.pkdb!"));
  EXPECT_TRUE(r.has("Patch DB Succeeded!"));
  // After it the script database wins over the assets, and the second patch's module exists.
  EXPECT_TRUE(r.has("[upd] modules after update: v3 second")) << r.output;
  EXPECT_EQ(LocalMaxVersion(), 3);
  // Both downloads must be gone once merged; a file left at this path is what the resume test uses
  // as a partial download.
  EXPECT_FALSE(Exists(writable_.file("patchs/2.pkdb")));
  EXPECT_FALSE(Exists(writable_.file("patchs/3.pkdb")));
  ExpectDatabasesIntact();

  // A second start finds nothing to load.
  const RunResult again = Boot();
  EXPECT_EQ(again.status, 0) << again.output;
  // Result 0 makes the script finish at once with status 0; local and remote are both 3 and no
  // pack is counted.
  EXPECT_TRUE(again.has("[upd] version info 0 0 3 3 0")) << again.output;
}

TEST_F(HotUpdateEndToEndTest, APartialDownloadOnDiskIsResumedWithARangeRequest) {
  testsupport::NginxServer server(server_root_.path());
  ASSERT_TRUE(server.running()) << server.error();
  WriteMain(server);
  const std::string patch = readFile(server_root_.file("patchs/2/main.pkdb"));
  ASSERT_GT(patch.size(), 100000u);
  // Placed where the game stores its own download of patch 2, and cut from the real file so that
  // the resumed whole still matches the published digest.
  writeFile(writable_.file("patchs/2.pkdb"), patch.substr(0, patch.size() / 3));
  const RunResult r = Boot();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.has("[upd] modules after update: v3 second")) << r.output;
  const std::string log = server.accessLog();
  EXPECT_NE(log.find("/patchs/2/main.pkdb"), std::string::npos) << log;
  // In the access log the status follows the quoted request; 206 means partial content, where a
  // download without a range would log 200.
  EXPECT_NE(log.find("\" 206 "), std::string::npos) << log;
  EXPECT_EQ(LocalMaxVersion(), 3);
}

TEST_F(HotUpdateEndToEndTest, AWrongMd5InTheVersionFileFailsTheDownloadStep) {
  SetServerMd5(2, "00000000000000000000000000000000");
  testsupport::NginxServer server(server_root_.path());
  ASSERT_TRUE(server.running()) << server.error();
  WriteMain(server);
  const RunResult r = Boot();
  EXPECT_EQ(r.status, 4) << r.output;
  EXPECT_TRUE(r.has("[upd] step 1 ok=false")) << r.output;
  EXPECT_TRUE(r.has("Load Patch DB Failed: " + writable_.path() + "/patchs/2.pkdb! 1 "))
      << r.output;
  EXPECT_FALSE(r.has("[upd] step 3 ok=true")) << r.output;
  EXPECT_EQ(LocalMaxVersion(), 1);
}

TEST_F(HotUpdateEndToEndTest, AServerThatStopsMidDownloadFailsTheStepAndAdvancesNothing) {
  testsupport::NginxOptions options;
  // At 32 KiB per second the 256 KiB payload needs about 8 seconds, which leaves time to stop the
  // server in the middle.
  options.rate_limits.push_back({"/patchs/", 32 * 1024});
  testsupport::NginxServer server(server_root_.path(), options);
  ASSERT_TRUE(server.running()) << server.error();
  WriteMain(server);
  RunResult r;
  // Only ends the wait early if the game exits first. The result itself needs no lock: the runner
  // thread writes r, and the test reads it after join.
  std::atomic<bool> done{false};
  std::thread runner([&] {
    r = Boot();
    done = true;
  });
  // Stop the server once the download has started writing.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // FileSize is -1 until the file exists and 0 until data arrives, so the loop waits for the first
  // bytes, bounded by the game's exit and by 30 seconds.
  while (!done && FileSize(writable_.file("patchs/2.pkdb")) <= 0 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  server.stop();
  runner.join();
  // Status 4 comes from a failed step; 5 would mean that the version file could not be fetched,
  // that is, a server stopped too early.
  EXPECT_EQ(r.status, 4) << r.output;
  EXPECT_TRUE(r.has("[upd] step 1 ok=false")) << r.output;
  EXPECT_FALSE(r.has("[upd] step 3 ok=true")) << r.output;
  EXPECT_EQ(LocalMaxVersion(), 1);
  ExpectDatabasesIntact();
}

TEST_F(HotUpdateEndToEndTest, ANewApplicationVersionRecreatesTheDatabasesFromTheShippedOnes) {
  testsupport::NginxServer server(server_root_.path());
  ASSERT_TRUE(server.running()) << server.error();
  WriteMain(server);
  ASSERT_EQ(Boot().status, 0);
  ASSERT_EQ(LocalMaxVersion(), 3);

  // In this mode the script stops after the InitDB step and does not ask the server, so patches
  // cannot bring the databases forward again before they are looked at.
  WriteMain(server, "initdb");
  const RunResult r = Boot("--app-version-code 2");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.has("new_full_apk try to del old db")) << r.output;
  // The text tells the sources apart: "v1" is the shipped database, "assets" the loose file and
  // "v3" the earlier merge.
  EXPECT_TRUE(r.has("[upd] module from the databases: v1")) << r.output;
  EXPECT_EQ(LocalMaxVersion(), 1);
  update::PackVersionFile local;
  ASSERT_TRUE(local.Load(writable_.file("pack_version.xml")));
  EXPECT_EQ(local.app_version_code, 2);

  // The same application again keeps what it has.
  const RunResult same = Boot("--app-version-code 2");
  EXPECT_EQ(same.status, 0) << same.output;
  EXPECT_FALSE(same.has("new_full_apk try to del old db")) << same.output;
}

TEST_F(HotUpdateEndToEndTest, ANewerApplicationIsDownloadedAndHandedToThePlatformInstaller) {
  // The server asks for application version 5; the runner is version 1.
  const std::string apk = RandomBytes(50000, 5);
  // The path joins the "1.1" that the script passes to LoadNewAppPatch with the version code 5 set
  // below.
  writeFile(server_root_.file("patchs/app1.1/5/theriverrun.apk"), apk);
  update::PackVersionFile remote;
  ASSERT_TRUE(remote.Load(server_root_.file("pack_version.xml")));
  remote.app_version_code = 5;
  remote.app_size = static_cast<int>(apk.size());
  remote.app_md5 =
      update::PathTool::GetFileMd5(server_root_.file("patchs/app1.1/5/theriverrun.apk"));
  ASSERT_TRUE(
      remote.Save(server_root_.file("pack_version.xml"), update::PackVersionFile::kServerForm));
  testsupport::NginxServer server(server_root_.path());
  ASSERT_TRUE(server.running()) << server.error();
  WriteMain(server);
  const RunResult r = Boot();
  ASSERT_EQ(r.status, 0) << r.output;
  // Result 2 puts the application first: no packs are counted although the local version is 1 and
  // the server's is 3.
  EXPECT_TRUE(r.has("[upd] version info 2 0 1 3 0")) << r.output;
  EXPECT_TRUE(r.has("Installing app")) << r.output;
  EXPECT_TRUE(r.has("riverrun: install package requested: " + writable_.path() + "/patchs/5.apk"))
      << r.output;
  EXPECT_TRUE(r.has("[upd] step 2 ok=true")) << r.output;
  EXPECT_EQ(readFile(writable_.file("patchs/5.apk")), apk);
  // No pack was merged on the way.
  EXPECT_EQ(LocalMaxVersion(), 1);
}

// The demo's self-update command, as the demo runs it.
TEST(DemoSelfUpdate, PublishesServesAndUpdatesThenStopsTheServer) {
  const std::string script = std::string(RR_SOURCE_DIR) + "/demo/serve_update.sh";
  if (!Exists(kBin + "riverrun") || !Exists(kBin + "rrtool")) {
    GTEST_SKIP() << "build/bin/riverrun or build/bin/rrtool is missing in " << kBin;
  }
  testsupport::TempDir out;
  const RunResult r = RunCommand(script + " " + RR_BINARY_DIR + " " + out.path());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.has("update: preparing the package databases: done")) << r.output;
  EXPECT_TRUE(r.has("update: local version 0, server version 1: packs to load")) << r.output;
  EXPECT_TRUE(
      std::regex_search(r.output, std::regex("update: downloading: +[0-9]+%  [1-9][0-9.]* KiB/s")))
      << r.output;
  EXPECT_TRUE(r.has("update: merging: done")) << r.output;
  // Through a mirror list whose first mirror is down, a cut in the middle resumed, and the
  // progress table at the end of the plan.
  EXPECT_TRUE(r.has("(the first is down, the second cuts the patch once)")) << r.output;
  EXPECT_TRUE(r.has("retry 1 of 3")) << r.output;
  // The back-reference requires both amounts to be equal, as in 0.3/0.3 MiB, so the table must
  // show a finished plan.
  EXPECT_TRUE(
      std::regex_search(r.output, std::regex("update: progress: 1/1 files, ([0-9.]+)/\\1 MiB")))
      << r.output;
  EXPECT_TRUE(r.has("update: news board (patch copy)")) << r.output;
  EXPECT_TRUE(r.has("update: server stopped")) << r.output;
  // The server is gone: its port no longer answers.
  const std::size_t at = r.output.find("update: serving ");
  ASSERT_NE(at, std::string::npos);
  const std::size_t colon = r.output.find("127.0.0.1:", at);
  const int port = std::atoi(r.output.c_str() + colon + 10);
  EXPECT_FALSE(testsupport::waitForPort(port, 50));
  // The game run that follows finds the merged store.
  update::PackVersionFile local;
  ASSERT_TRUE(local.Load(out.file("writable/pack_version.xml")));
  EXPECT_EQ(local.max_version, 1);
}

}  // namespace
