// VersionManager under bad input and broken peers: error pages for the version file, patch
// files that are not databases, merges that fail part-way, download targets that cannot be
// written, transfers cut off or stopped, and version files whose names would leave the update
// root. Each is reported through the update callback with ok false, and nothing of it shows as
// success or advances the local version file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/support/raw_http_server.h"
#include "tests/update/flow/version_manager_fixture.h"
#include "update/pack_version_file.h"

namespace {

using namespace flowtest;
using update::PathTool;
using update::VersionManager;

class VersionManagerFailureTest : public VersionManagerTest {
 protected:
  // A local file at version 1, opened by start-up.
  void StartAtVersionOne() {
    testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
    vm_->InitLocalFiles();
  }
  // The md5 and size of a file, as a pack entry of version `version` under `sub_dir`.
  std::string PackFor(const std::string& path, int version, const std::string& sub_dir) {
    unsigned size = 0;
    PathTool::GetFileSize(path, size);
    return PackXml(version, sub_dir, PathTool::GetFileMd5(path), size);
  }
  int SavedMaxVersion() {
    update::PackVersionFile saved;
    if (!saved.Load(root_.file("pack_version.xml"))) return -1;
    return saved.max_version;
  }
  bool AnySuccess() {
    for (const std::string& c : Calls()) {
      if (c.find(",true,true") != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(VersionManagerFailureTest, AnErrorPageForTheVersionFileIsAFailedFetch) {
  StartAtVersionOne();
  // Before the fix a 404 page did not parse, kept the start value 0 and told the scripts there
  // was nothing to load.
  script()->executeString("vm_info = nil");
  testsupport::LogCapture log;
  vm_->GetVersionInfo(Handle("vm_version_info"), server_->url("/no_such_version.xml"));
  ASSERT_TRUE(PumpUntil([&] { return LuaString("vm_info") != "nil"; }));
  EXPECT_EQ(vm_->GetCompareResult(), VersionManager::kCompareFetchFailed);
  EXPECT_EQ(LuaString("vm_info").substr(0, 3), "-1|");
  EXPECT_TRUE(log.contains("Load Remote Version File Failed!"));
}

// An answer that is no version file gave result 0, "nothing to load", so the game ran stale
// content as if it were up to date. Each is a failed fetch now, with a line of its own.
TEST_F(VersionManagerFailureTest, ARemoteVersionFileThatDoesNotParseIsAFailedFetch) {
  StartAtVersionOne();
  std::string nested;
  for (int i = 0; i < 20000; ++i) nested += "<a>";
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"truncated", VersionXml(3, 7, PackXml(2, "2", "X", 10)).substr(0, 90)},
      {"empty", ""},
      {"html page", "<html><body><h1>502 Bad Gateway</h1></body></html>"},
      {"wrong root", "<Other max_version=\"1\"><PackInfoList/></Other>"},
      {"nested", nested},
      {"no pack list", "<PackFile max_version=\"1\" app_version_code=\"7\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    FetchRemote("v_unparsed.xml", c.body);
    EXPECT_EQ(vm_->GetCompareResult(), VersionManager::kCompareFetchFailed);
    EXPECT_EQ(LuaString("vm_info").substr(0, 3), "-1|");
    EXPECT_TRUE(log.contains("Load Remote Version File Succeeded!"));
    EXPECT_TRUE(log.contains("Remote Version File Does Not Parse!"));
  }
  // A good file afterwards is compared as usual.
  FetchRemote("v_unparsed.xml", VersionXml(1, 7, ""));
  EXPECT_EQ(vm_->GetCompareResult(), VersionManager::kCompareNothing);
}

// The version file's body was buffered without bound (up to 2 GiB) and its fetch had no total
// time-out, so a server sending without end held the task worker and filled the memory.
TEST_F(VersionManagerFailureTest, TheVersionFileFetchIsBoundedInSizeAndTime) {
  StartAtVersionOne();
  vm_->SetVersionFileLimits(VersionManager::kVersionFileMaxBytes, 1500);
  {
    testsupport::RawHttpServer endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<PackFile>" +
                                       std::string(5 << 20, ' '));
    ASSERT_TRUE(endless.running()) << endless.error();
    testsupport::LogCapture log;
    script()->executeString("vm_info = nil");
    vm_->GetVersionInfo(Handle("vm_version_info"), endless.url("/v.xml"));
    ASSERT_TRUE(PumpUntil([&] { return LuaString("vm_info") != "nil"; }, 10000));
    EXPECT_EQ(vm_->GetCompareResult(), VersionManager::kCompareFetchFailed);
    EXPECT_TRUE(log.contains("Remote Version File passes 4194304 bytes, refused!"));
    EXPECT_TRUE(log.contains("Load Remote Version File Failed!"));
  }
  testsupport::RawHttpOptions hold;
  hold.hold_open = true;
  testsupport::RawHttpServer silent(testsupport::RawHttpServer::cutResponse(200, 5000, "<Pack"),
                                    hold);
  ASSERT_TRUE(silent.running()) << silent.error();
  script()->executeString("vm_info = nil");
  const auto start = std::chrono::steady_clock::now();
  vm_->GetVersionInfo(Handle("vm_version_info"), silent.url("/v.xml"));
  ASSERT_TRUE(PumpUntil([&] { return LuaString("vm_info") != "nil"; }, 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(vm_->GetCompareResult(), VersionManager::kCompareFetchFailed);
}

TEST_F(VersionManagerFailureTest, APatchThatIsNotADatabaseFailsTheMergeAndIsOfferedAgain) {
  StartAtVersionOne();
  const std::string path = server_root_->file("patchs/4/main.pkdb");
  testsupport::writeFile(path, "this is not a database, only bytes that look like a download");
  FetchRemote("v_notdb.xml", VersionXml(4, 7, PackFor(path, 4, "4")));
  testsupport::LogCapture log;
  EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitCalls(2));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,true,true", "3,false,false"}));
  EXPECT_TRUE(log.contains("Patch DB Failed!"));
  EXPECT_FALSE(PathTool::IsFileExsit(root_.file("patchs/4.pkdb")));
  // The open moves a file that is no database aside; that copy was left behind for good.
  EXPECT_FALSE(PathTool::IsFileExsit(root_.file("patchs/4.pkdb.old")));
  EXPECT_EQ(SavedMaxVersion(), 1);
  EXPECT_EQ(vm_->GetProgressListener(), nullptr);
  // The next comparison offers it again.
  FetchRemote("v_notdb.xml", VersionXml(4, 7, PackFor(path, 4, "4")));
  EXPECT_EQ(vm_->GetCompareResult(), VersionManager::kComparePacks);
  EXPECT_EQ(vm_->GetDiffPacks().size(), 1u);
}

TEST_F(VersionManagerFailureTest,
       AMergeThatFailsPartWayLeavesEveryDatabaseAndTheVersionAsTheyWere) {
  MakeDb(root_.file("script.pkdb"), {{"scripts/kept.lua", "installed"}});
  MakeDb(root_.file("ui.pkdb"), {{"ui/kept.xml", "<kept/>"}});
  StartAtVersionOne();
  const std::string path = server_root_->file("patchs/6/main.pkdb");
  // The ui share cannot write while another connection holds the ui database, so the merge
  // fails part-way, whichever share comes first.
  MakeDb(path, {{"scripts/six.lua", "six"}, {"ui/six.xml", "<six/>"}}, 6);
  FetchRemote("v_half.xml", VersionXml(6, 7, PackFor(path, 6, "6")));
  testsupport::LogCapture log;
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(root_.file("ui.pkdb").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
  const bool finished = WaitCalls(2);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  ASSERT_TRUE(finished);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,true,true", "3,false,false"}));
  EXPECT_TRUE(log.contains("Patch DB Failed!"));
  EXPECT_EQ(SavedMaxVersion(), 1);
  // The pack's file and the merge mark stay, so the merge can be run again from the file (a
  // failure at a later commit would have left earlier databases holding the pack).
  EXPECT_TRUE(PathTool::IsFileExsit(root_.file("patchs/6.pkdb")));
  EXPECT_TRUE(vm_->GetLocalFile().HasMergingPack());
  files()->setUseDB(true);
  EXPECT_EQ(files()->getDataFromFile1("scripts/kept.lua", false, false).toString(), "installed");
  EXPECT_TRUE(files()->getDataFromFile1("scripts/six.lua", false, false).isNull());
  EXPECT_TRUE(files()->getDataFromFile1("ui/six.xml", false, false).isNull());
  // Offered again by the next comparison.
  FetchRemote("v_half.xml", VersionXml(6, 7, PackXml(6, "6", "X", 10)));
  EXPECT_EQ(vm_->GetDiffPacks().size(), 1u);
}

// Before the fix a package database that could not be created had its rows skipped with
// "patch err" while the merge still succeeded, so the version file advanced and the rows were
// lost for good.
TEST_F(VersionManagerFailureTest, AMergeIntoADatabaseThatCannotBeCreatedFailsAndIsOfferedAgain) {
  StartAtVersionOne();
  const std::string path = server_root_->file("patchs/8/main.pkdb");
  MakeDb(path, {{"scripts/eight.lua", "eight"}, {"ui/eight.xml", "<eight/>"}}, 8);
  FetchRemote("v_nodb.xml", VersionXml(8, 7, PackFor(path, 8, "8")));
  // A directory where ui.pkdb goes: it can be neither opened nor created.
  PathTool::DeleteFileInDisk(root_.file("ui.pkdb"));
  testsupport::writeFile(root_.file("ui.pkdb/keep"), "x");
  testsupport::LogCapture log;
  EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitCalls(2));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,true,true", "3,false,false"}));
  EXPECT_TRUE(log.contains("patch db unavailable, merge refused: ui.pkdb"));
  EXPECT_TRUE(log.contains("Patch DB Failed!"));
  EXPECT_EQ(SavedMaxVersion(), 1);
  FetchRemote("v_nodb.xml", VersionXml(8, 7, PackFor(path, 8, "8")));
  EXPECT_EQ(vm_->GetDiffPacks().size(), 1u);
}

// Before the fix the pack was recorded in memory before the save, so a failed save still hid
// it from every later comparison of the run.
TEST_F(VersionManagerFailureTest, AMergeWhoseVersionFileCannotBeSavedFailsAndIsOfferedAgain) {
  StartAtVersionOne();
  const std::string path = server_root_->file("patchs/12/main.pkdb");
  MakeDb(path, {{"scripts/twelve.lua", "twelve"}}, 12);
  FetchRemote("v_nosave.xml", VersionXml(12, 7, PackFor(path, 12, "12")));
  // A directory where the version file goes: the save cannot replace it.
  PathTool::DeleteFileInDisk(root_.file("pack_version.xml"));
  testsupport::writeFile(root_.file("pack_version.xml/keep"), "x");
  testsupport::LogCapture log;
  EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitCalls(2));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,true,true", "3,false,false"}));
  EXPECT_TRUE(log.contains("Patch DB Failed!"));
  EXPECT_EQ(vm_->GetLocalFile().max_version, 1);
  FetchRemote("v_nosave.xml", VersionXml(12, 7, PackFor(path, 12, "12")));
  EXPECT_EQ(vm_->GetDiffPacks().size(), 1u);
}

TEST_F(VersionManagerFailureTest, ADownloadTargetThatCannotBeWrittenFailsTheStep) {
  StartAtVersionOne();
  // The local path is patchs/nodir/5.pkdb, whose directory does not exist. The service then
  // answers the transfer from memory (and raises its show-error report); no file at the path
  // matches the pack's md5, so the step fails.
  const std::string path = server_root_->file("patchs/nodir/5/main.pkdb");
  MakeDb(path, {{"scripts/five.lua", "five"}}, 5);
  FetchRemote("v_nodir.xml", VersionXml(5, 7, PackFor(path, 5, "nodir/5")));
  testsupport::LogCapture log;
  EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitCalls(1));
  Frames(5);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,false,false"}));
  EXPECT_TRUE(log.mentions("Load Patch DB Failed: " + root_.file("patchs/nodir/5.pkdb") + "! "));
  EXPECT_EQ(SavedMaxVersion(), 1);
  EXPECT_EQ(vm_->GetProgressListener(), nullptr);
}

TEST_F(VersionManagerFailureTest, StopWhileADownloadRunsReportsNothingAndKeepsThePartForLater) {
  StartAtVersionOne();
  const std::string path = server_root_->file("slow/patchs/7/main.pkdb");
  MakeDb(path, {{"effect/big.bin", RandomBytes(200 * 1024, 3)}}, 7);
  testsupport::NginxOptions options;
  options.rate_limits.push_back({"/patchs/", 16 * 1024});
  testsupport::NginxServer slow(server_root_->file("slow"), options);
  ASSERT_TRUE(slow.running()) << slow.error();
  service_->SetRemoteUrlPath(slow.url("/").c_str());
  FetchRemote("v_slow.xml", VersionXml(7, 7, PackFor(path, 7, "7")));
  EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
  unsigned part = 0;
  ASSERT_TRUE(PumpUntil([&] {
    PathTool::GetFileSize(root_.file("patchs/7.pkdb"), part);
    return part > 0;
  }));
  service_->Stop();
  EXPECT_FALSE(AnySuccess());
  EXPECT_EQ(SavedMaxVersion(), 1);
  PathTool::GetFileSize(root_.file("patchs/7.pkdb"), part);
  EXPECT_GT(part, 0u);  // the part stays; the next attempt resumes after it
}

TEST_F(VersionManagerFailureTest, ATransferCutAtSeveralPointsResumesEachTimeToTheRightFile) {
  StartAtVersionOne();
  const std::string path = server_root_->file("patchs/8/main.pkdb");
  MakeDb(path, {{"scripts/eight.lua", "eight"}, {"effect/eight.bin", RandomBytes(40000, 8)}}, 8);
  const std::string patch = testsupport::readFile(path);
  ASSERT_GT(patch.size(), 30000u);
  FetchRemote("v_cut.xml", VersionXml(8, 7, PackFor(path, 8, "8")));
  // One transfer per step: each cut is resumed by the next step here, not by a retry.
  vm_->SetRetryPolicy(0, 0, 0);

  const std::size_t total = patch.size();
  const std::vector<std::size_t> cuts = {7000, 15000, 23011};
  testsupport::RawHttpServer raw(
      testsupport::RawHttpServer::cutResponse(200, total, patch.substr(0, cuts[0])));
  ASSERT_TRUE(raw.running()) << raw.error();
  service_->SetRemoteUrlPath(raw.url("/").c_str());
  auto partial = [&](std::size_t from, std::size_t to, bool cut) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
           std::to_string(total - 1) + "/" + std::to_string(total) +
           "\r\nContent-Length: " + std::to_string(total - from) + "\r\nConnection: close\r\n\r\n" +
           patch.substr(from, (cut ? to : total) - from);
  };
  std::size_t attempts = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    if (i > 0)
      raw.setResponse(partial(cuts[i - 1], i < cuts.size() ? cuts[i] : total, i < cuts.size()));
    script()->executeString("vm_calls = {}");
    testsupport::LogCapture log;
    EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
    ++attempts;
    const std::size_t want = i < cuts.size() ? 1 : 2;
    ASSERT_TRUE(WaitCalls(want)) << "attempt " << i;
    if (i < cuts.size()) {
      EXPECT_EQ(Calls(), (std::vector<std::string>{"1,false,false"})) << "attempt " << i;
      // The line names what is on disk, the part so far, beside what the server announced.
      EXPECT_TRUE(log.contains("Load Patch DB Failed: " + root_.file("patchs/8.pkdb") + "! 0 " +
                               PathTool::GetFileMd5(root_.file("patchs/8.pkdb")) + " " +
                               PathTool::GetFileMd5(path)));
      unsigned on_disk = 0;
      PathTool::GetFileSize(root_.file("patchs/8.pkdb"), on_disk);
      EXPECT_EQ(on_disk, cuts[i]) << "attempt " << i;
    } else {
      EXPECT_EQ(Calls(), (std::vector<std::string>{"1,true,true", "3,true,true"}));
    }
  }
  const std::vector<std::string> requests = raw.requests();
  ASSERT_EQ(requests.size(), attempts);
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_NE(requests[i].find("Range: bytes=" + std::to_string(cuts[i - 1]) + "-"),
              std::string::npos)
        << requests[i];
  }
  EXPECT_EQ(SavedMaxVersion(), 8);
  files()->setUseDB(true);
  EXPECT_EQ(files()->getDataFromFile1("scripts/eight.lua", false, false).toString(), "eight");
}

// A server that sends a body without end (200 without a Content-Length) filled the disk: the
// file grew by everything sent (4 MiB past a pack of a few KiB here, 9.5 GB in 30 s in the
// field). The file now stops at the pack's announced size and the step fails; what it kept is
// the whole pack, so the next attempt merges it without a request.
TEST_F(VersionManagerFailureTest, ADownloadStopsAtThePacksAnnouncedSizeAndKeepsItForTheNextTry) {
  StartAtVersionOne();
  const std::string path = server_root_->file("patchs/9/main.pkdb");
  MakeDb(path, {{"scripts/nine.lua", "nine"}}, 9);
  const std::string patch = testsupport::readFile(path);
  FetchRemote("v_endless.xml", VersionXml(9, 7, PackFor(path, 9, "9")));
  testsupport::RawHttpServer raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + patch +
                                 std::string(4 << 20, 'j'));
  ASSERT_TRUE(raw.running()) << raw.error();
  service_->SetRemoteUrlPath(raw.url("/").c_str());
  testsupport::LogCapture log;
  EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitCalls(1));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,false,false"}));
  EXPECT_TRUE(log.mentions("download passed its announced size of " + std::to_string(patch.size()) +
                           " bytes, stopped"));
  const std::string kept = testsupport::readFile(root_.file("patchs/9.pkdb"));
  EXPECT_EQ(kept.size(), patch.size());
  EXPECT_TRUE(kept == patch);

  script()->executeString("vm_calls = {}");
  EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitCalls(2));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,true,true", "3,true,true"}));
  EXPECT_EQ(raw.requests().size(), 1u);
  EXPECT_EQ(SavedMaxVersion(), 9);
}

// The write sink took every body byte whatever the status: an error page, a 416 or a 206 for
// another range was appended after the kept part (which then grew by the junk's length), and
// the next resume continued after it. Only 200 and a 206 from the kept offset reach the file.
TEST_F(VersionManagerFailureTest, AnswersThatDoNotContinueTheKeptPartNeverReachTheFile) {
  StartAtVersionOne();
  const std::string path = server_root_->file("patchs/10/main.pkdb");
  MakeDb(path, {{"scripts/ten.lua", "ten"}, {"effect/ten.bin", RandomBytes(20000, 10)}}, 10);
  const std::string patch = testsupport::readFile(path);
  const std::size_t kept = 9000;
  const std::string local = root_.file("patchs/10.pkdb");
  testsupport::writeFile(local, patch.substr(0, kept));
  FetchRemote("v_junk.xml", VersionXml(10, 7, PackFor(path, 10, "10")));
  auto ranged = [&](int status, std::size_t from) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Range: bytes " +
           std::to_string(from) + "-" + std::to_string(patch.size() - 1) + "/" +
           std::to_string(patch.size()) +
           "\r\nContent-Length: " + std::to_string(patch.size() - from) +
           "\r\nConnection: close\r\n\r\n" + patch.substr(from);
  };
  const struct {
    const char* name;
    std::string response;
    const char* logged;
  } cases[] = {
      {"404 page", testsupport::RawHttpServer::cutResponse(404, 20, "<html>missing</html>"),
       "download refused: status 404"},
      {"206 from 0", ranged(206, 0), "download refused: range \"bytes 0-"},
      {"206 past the part", ranged(206, kept + 100), "download refused: range \"bytes 9100-"},
  };
  testsupport::RawHttpServer raw("");
  ASSERT_TRUE(raw.running()) << raw.error();
  service_->SetRemoteUrlPath(raw.url("/").c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raw.setResponse(c.response);
    script()->executeString("vm_calls = {}");
    testsupport::LogCapture log;
    EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
    ASSERT_TRUE(WaitCalls(1));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"1,false,false"}));
    EXPECT_TRUE(log.mentions(c.logged));
    const std::string on_disk = testsupport::readFile(local);
    EXPECT_EQ(on_disk.size(), kept);
    EXPECT_TRUE(on_disk == patch.substr(0, kept));
  }
  // A 416 says the kept part is no start of the server's file: it is dropped and the file
  // fetched once more from zero (which this server answers with 416 again).
  {
    raw.setResponse(testsupport::RawHttpServer::cutResponse(416, 17, "range not wanted"));
    script()->executeString("vm_calls = {}");
    testsupport::LogCapture log;
    EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
    ASSERT_TRUE(WaitCalls(1));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"1,false,false"}));
    EXPECT_TRUE(log.mentions("download starts again from zero"));
    EXPECT_TRUE(testsupport::readFile(local).empty());
    testsupport::writeFile(local, patch.substr(0, kept));
  }
  // The right continuation still completes the kept part.
  raw.setResponse(ranged(206, kept));
  script()->executeString("vm_calls = {}");
  EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitCalls(2));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,true,true", "3,true,true"}));
  EXPECT_EQ(SavedMaxVersion(), 10);
}

// Hardening: the names come from the update server's version file and were joined under the
// update root unchecked.
TEST_F(VersionManagerFailureTest, PacksWhoseNamesWouldLeaveTheUpdateRootAreRefused) {
  StartAtVersionOne();
  for (const std::string sub_dir : {"../escape", "/abs", "a\\b", "9/../../up"}) {
    SCOPED_TRACE(sub_dir);
    script()->executeString("vm_calls = {}");
    FetchRemote("v_unsafe.xml",
                VersionXml(9, 7, PackXml(9, sub_dir, "0123456789ABCDEF0123456789ABCDEF", 10)));
    ASSERT_EQ(vm_->GetCompareResult(), VersionManager::kComparePacks);
    testsupport::LogCapture log;
    EXPECT_FALSE(vm_->LoadNextDiffPatch(1));
    EXPECT_TRUE(log.mentions("Refused pack with an unsafe path"));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"1,false,false"}));
    EXPECT_EQ(vm_->GetProgressListener(), nullptr);
  }
  Frames(3);
  EXPECT_EQ(server_->accessLog().find("escape"), std::string::npos);
  EXPECT_EQ(server_->accessLog().find("/up/"), std::string::npos);

  for (const std::string& name :
       {std::string("ok/name"), std::string("main.obb"), std::string("1.2.3")}) {
    EXPECT_TRUE(VersionManager::IsSafePackName(name)) << name;
  }
  for (const std::string& name : {std::string("..", 2), std::string("/etc/passwd"),
                                  std::string("a\\..\\b"), std::string("a\0/../b", 7)}) {
    EXPECT_FALSE(VersionManager::IsSafePackName(name)) << name;
  }
  // An expansion file must name a file: an empty name is the expansion directory itself.
  EXPECT_TRUE(VersionManager::IsSafeFileName("main.obb"));
  EXPECT_FALSE(VersionManager::IsSafeFileName(""));
  EXPECT_FALSE(VersionManager::IsSafeFileName("../main.obb"));
}

TEST_F(VersionManagerFailureTest, AnExpansionPackWhoseFileWouldLeaveTheDirectoryIsRefused) {
  std::string local = VersionXml(1, 7, "");
  local.insert(local.find("</PackFile>"),
               "<OBBPackList><OBBPack id=\"0\" file=\"../outside.obb\" sub_dir=\"o\" "
               "md5=\"0123456789ABCDEF0123456789ABCDEF\" size=\"10\" valid=\"true\"/>"
               "</OBBPackList>");
  testsupport::writeFile(root_.file("pack_version.xml"), local);
  vm_->InitLocalFiles();
  FetchRemote("v_obb.xml", VersionXml(1, 7, ""));
  ASSERT_EQ(vm_->GetDiffPacks().size(), 1u);
  EXPECT_FALSE(vm_->LoadNextDiffPatch(1));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,false,false"}));
  Frames(3);
  EXPECT_EQ(server_->accessLog().find("outside.obb"), std::string::npos);
}

TEST_F(VersionManagerFailureTest, WithTheSwitchOnGameFilesComeFromTheDatabasesFirst) {
  MakeDb(root_.file("script.pkdb"), {{"scripts/both.lua", "return 'database'"}});
  testsupport::writeFile(assets_.file("scripts/both.lua"), "return 'assets'");
  testsupport::writeFile(assets_.file("scripts/only_assets.lua"), "return 'only assets'");
  testsupport::writeFile(assets_.file("toplevel.lua"), "top");
  vm_->InitLocalFiles();
  files()->setUseDB(false);
  EXPECT_EQ(files()->getDataFromFile1("scripts/both.lua", false, false).toString(),
            "return 'assets'");
  EXPECT_EQ(files()->getDataFromFile1("toplevel.lua", false, false).toString(), "top");
  files()->setUseDB(true);
  EXPECT_EQ(files()->getDataFromFile1("scripts/both.lua", false, false).toString(),
            "return 'database'");
  EXPECT_EQ(files()->getDataFromFile1("scripts/only_assets.lua", false, false).toString(),
            "return 'only assets'");
  // A name without '/' is looked up nowhere.
  EXPECT_TRUE(files()->getDataFromFile1("toplevel.lua", false, false).isNull());
  // The module loader reads through the same lookup.
  script()->executeString("package.loaded['both'] = nil vm_tmp_mod = require('both')");
  EXPECT_EQ(LuaString("vm_tmp_mod"), "database");
}

}  // namespace
