// The chaos matrix: one table of runs through the real update flow (nginx on 127.0.0.1 behind
// the fault-injecting proxy, a real resource service, real package databases), each with one
// kind of trouble on the road. Every row ends either with the whole plan merged (every package
// database passes integrity_check, the merged files read back as the packs hold them, the
// local version file names exactly the merged packs) or with a clean reported failure: the
// step's callback with ok false, the expected GetLastError code and the store as before.
// Backoff waits are a few milliseconds, so each row takes well under a few seconds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault_proxy.h"
#include "tests/update/flow/version_manager_fixture.h"
#include "update/pack_version_file.h"
#include "update/version_signature.h"

namespace {

using namespace flowtest;
using update::PathTool;
using update::VersionManager;

class UpdateChaosTest;

struct ChaosRow {
  const char* name;
  // Sets the faults up before the plan runs (the packs are served under `base`).
  std::function<void(UpdateChaosTest&)> setup;
  bool succeeds;
  const char* error_code;  // GetLastError().code on failure
  const char* logged;      // a fragment the log must mention ("" for none)
  int max_ms;
  const char* not_logged = "";  // a fragment the log must not mention
};

class UpdateChaosTest : public VersionManagerTest, public ::testing::WithParamInterface<ChaosRow> {
 public:
  using VersionManagerTest::vm_;
  UpdateChaosTest() : proxy_(server_->port()) {
    row_ = std::string("chaos_") + std::to_string(counter_++);
    base_ = server_->url("/" + row_ + "/");
  }

  // Two packs, 2 and 3, of about 120 KiB each, into different databases.
  void MakePacks() {
    two_ = RandomBytes(120 * 1024, 2);
    three_ = RandomBytes(110 * 1024, 3);
    MakeDb(ServerFile("patchs/2/main.pkdb"), {{"scripts/two.lua", "two"}, {"effect/two.bin", two_}},
           2);
    MakeDb(ServerFile("patchs/3/main.pkdb"),
           {{"ui/three.xml", "<three/>"}, {"effect/three.bin", three_}}, 3);
  }
  std::string ServerFile(const std::string& rel) { return server_root_->file(row_ + "/" + rel); }
  std::string ProxyBase() { return proxy_.url("/" + row_ + "/"); }
  std::string PackEntry(int version) {
    const std::string path = ServerFile("patchs/" + std::to_string(version) + "/main.pkdb");
    unsigned size = 0;
    PathTool::GetFileSize(path, size);
    return PackXml(version, std::to_string(version), PathTool::GetFileMd5(path), size);
  }
  void WriteRemote(const std::string& packs, int max_version = 3) {
    testsupport::writeFile(ServerFile("v.xml"), VersionXml(max_version, 7, packs));
  }

  // Drives the plan as the demo script does: each pack in turn, the next after its merge.
  // True when every pack merged; false at the first failed step.
  bool RunPlan(int max_ms) {
    script()->executeString("vm_info = nil");
    vm_->GetVersionInfo(Handle("vm_version_info"), ProxyBase() + "v.xml");
    if (!PumpUntil([&] { return LuaString("vm_info") != "nil"; }, max_ms)) return false;
    if (vm_->GetCompareResult() != VersionManager::kComparePacks) return false;
    const int packs = static_cast<int>(vm_->GetDiffPacks().size());
    for (int i = 1; i <= packs; ++i) {
      script()->executeString("vm_calls = {}");
      if (!vm_->LoadNextDiffPatch(i)) return false;
      if (!PumpUntil(
              [&] {
                const std::vector<std::string> calls = Calls();
                return !calls.empty() && (calls.back().find("false") != std::string::npos ||
                                          calls.back().rfind("3,", 0) == 0);
              },
              max_ms)) {
        return false;
      }
      if (Calls().back() != "3,true,true") return false;
    }
    return true;
  }

  int SavedMaxVersion() {
    update::PackVersionFile saved;
    return saved.Load(root_.file("pack_version.xml")) ? saved.max_version : -1;
  }
  // Every package database on disk passes integrity_check.
  void ExpectDatabasesWhole() {
    for (const char* const* name = update::packs_db; *name; ++name) {
      const std::string path = root_.file(*name);
      if (!PathTool::IsFileExsit(path)) continue;
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") << *name;
      sqlite3_finalize(st);
      sqlite3_close(db);
    }
  }

  // Files of this process cannot grow past `bytes` until the row ends (as on a full disk:
  // writes past it fail with EFBIG instead of the signal).
  void LimitFileSize(rlim_t bytes) {
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit_), 0);
    limited_ = true;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_limit_;
    limit.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~UpdateChaosTest() override {
    if (limited_) setrlimit(RLIMIT_FSIZE, &saved_limit_);
  }

  testsupport::FaultProxy proxy_;
  rlimit saved_limit_{};
  bool limited_ = false;
  std::string row_;
  std::string base_;
  std::string two_, three_;
  static inline int counter_ = 0;
};

// Signs the row's version file as rrtool publish --sign does, and makes the client require it.
void SignRemote(UpdateChaosTest& t, bool tamper) {
  std::string pub, sec;
  ASSERT_TRUE(update::VersionSignature::MakeKeyPair(pub, sec));
  const std::string xml = testsupport::readFile(t.ServerFile("v.xml"));
  testsupport::writeFile(t.ServerFile("v.xml.sig"), update::VersionSignature::Sign(xml, sec));
  // One pack more than was signed: the kind of change a hostile mirror would make.
  if (tamper) t.WriteRemote(t.PackEntry(2) + t.PackEntry(3) + PackXml(4, "4", "X", 10), 4);
  t.vm_->SetVersionFilePublicKey(pub);
}

// A port where nothing listens: connections are refused.
std::string RefusedBase() {
  return "http://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPort()) + "/game/";
}

const ChaosRow kRows[] = {
    {"plain run", [](UpdateChaosTest&) {}, true, "", "", 15000},
    {"cut after 1 byte, mid-pack and 1 byte short of each pack",
     [](UpdateChaosTest& t) {
       for (int at : {1, 60000, 110 * 1024})
         t.proxy_.fault("kind=cut&match=main.pkdb&at=" + std::to_string(at));
       t.proxy_.fault("kind=cut&match=main.pkdb&at=50000");
     },
     true, "", "download failed (network", 15000},
    {"503 three times then success",
     [](UpdateChaosTest& t) { t.proxy_.fault("kind=status&match=main.pkdb&code=503&times=3"); },
     true, "", "retry 3 of 3", 15000},
    {"429 then a stall that a network change cuts short",
     [](UpdateChaosTest& t) {
       t.proxy_.fault("kind=status&match=main.pkdb&code=429");
       t.proxy_.fault("kind=stall&match=main.pkdb&at=20000&seconds=20");
     },
     true, "", "download retried at once after a network change", 15000},
    {"first mirror refused",
     [](UpdateChaosTest& t) {
       t.vm_->SetServerList({RefusedBase(), t.ProxyBase()});
     },
     true, "", "", 15000},
    {"a mirror that serves the version file but fails its packs",
     [](UpdateChaosTest& t) {
       t.proxy_.fault("kind=status&match=main.pkdb&code=502&times=1000");
       t.vm_->SetServerList({t.ProxyBase(), t.base_});
     },
     true, "", "download moves to the next mirror", 15000},
    {"every mirror failing",
     [](UpdateChaosTest& t) {
       t.proxy_.fault("kind=status&match=main.pkdb&code=503&times=1000");
       t.vm_->SetServerList({RefusedBase(), t.ProxyBase()});
     },
     // The proxy served the version file, so its packs are tried first; the refused mirror
     // fails last.
     false, "network", "download moves to the next mirror", 15000},
    {"404 is not retried",
     [](UpdateChaosTest& t) { PathTool::DeleteFileInDisk(t.ServerFile("patchs/2/main.pkdb")); },
     false, "http", "download refused: status 404", 15000},
    {"ETag change mid-resume",
     [](UpdateChaosTest& t) {
       // The server holds an older file under the same name; the cut answer is followed by
       // the new one, which the version file describes. If-Range brings the new one whole.
       const std::string live = t.ServerFile("patchs/2/main.pkdb");
       const std::string fresh = t.ServerFile("fresh2.pkdb");
       testsupport::writeFile(fresh, testsupport::readFile(live));
       MakeDb(live, {{"scripts/two.lua", "old two"}, {"effect/old.bin", RandomBytes(125000, 9)}},
              2);
       t.proxy_.fault("kind=cut&match=main.pkdb&at=40000&replace=" + fresh + ":" + live);
     },
     true, "", "download failed (network", 15000, "md5 mismatch"},
    {"wrong MD5 once",
     [](UpdateChaosTest& t) {
       const std::string live = t.ServerFile("patchs/2/main.pkdb");
       const std::string good = t.ServerFile("good2.pkdb");
       const std::string bytes = testsupport::readFile(live);
       testsupport::writeFile(good, bytes);
       std::string bad = bytes;
       bad[bad.size() / 2] ^= 0x5a;
       testsupport::writeFile(live, bad);
       t.proxy_.fault("kind=cut&match=main.pkdb&at=100000000&replace=" + good + ":" + live);
     },
     true, "", "Patch DB md5 mismatch, fetched again", 15000},
    {"wrong MD5 twice",
     [](UpdateChaosTest& t) {
       const std::string live = t.ServerFile("patchs/2/main.pkdb");
       std::string bad = testsupport::readFile(live);
       bad[bad.size() / 2] ^= 0x5a;
       testsupport::writeFile(live, bad);
     },
     false, "bad_md5", "Load Patch DB Failed:", 15000},
    {"signed version file", [](UpdateChaosTest& t) { SignRemote(t, false); }, true, "", "", 15000},
    {"unsigned version file",
     [](UpdateChaosTest& t) {
       std::string pub, sec;
       ASSERT_TRUE(update::VersionSignature::MakeKeyPair(pub, sec));
       t.vm_->SetVersionFilePublicKey(pub);
     },
     false, "bad_signature", "Remote Version File is not signed, refused!", 15000},
    {"tampered version file", [](UpdateChaosTest& t) { SignRemote(t, true); }, false,
     "bad_signature", "Remote Version File signature is wrong, refused!", 15000},
    {"not enough space before the download",
     [](UpdateChaosTest& t) {
       // Packs far larger than any test disk: the plan is refused before its first byte.
       std::string packs;
       for (int v = 2; v < 300; ++v) packs += PackXml(v, std::to_string(v), "X", 2147483647);
       t.WriteRemote(packs, 299);
     },
     false, "no_space", "not enough space: need ", 15000},
    {"disk full during the download", [](UpdateChaosTest& t) { t.LimitFileSize(50000); }, false,
     "disk_full", "download cannot be written (File too large)", 15000},
    {"background during download",
     [](UpdateChaosTest& t) { t.proxy_.fault("kind=stall&match=main.pkdb&at=30000&seconds=3"); },
     true, "", "", 15000},
};

TEST_P(UpdateChaosTest, EndsMergedOrWithACleanReportedFailure) {
  const ChaosRow& row = GetParam();
  ASSERT_TRUE(proxy_.running()) << proxy_.error();
  testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
  vm_->InitLocalFiles();
  MakePacks();
  WriteRemote(PackEntry(2) + PackEntry(3));
  service_->SetRemoteUrlPath(ProxyBase().c_str());
  row.setup(*this);
  testsupport::LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  bool merged = false;
  if (std::string(row.name) == "background during download") {
    // Goes to the background while the transfer stalls, comes back, and the download goes on
    // after the bytes kept.
    script()->executeString("vm_info = nil");
    vm_->GetVersionInfo(Handle("vm_version_info"), ProxyBase() + "v.xml");
    ASSERT_TRUE(PumpUntil([&] { return LuaString("vm_info") != "nil"; }));
    ASSERT_TRUE(vm_->LoadNextDiffPatch(1));
    unsigned part = 0;
    ASSERT_TRUE(PumpUntil([&] {
      PathTool::GetFileSize(root_.file("patchs/2.pkdb"), part);
      return part >= 24000;  // what stdio has written of the 30000
    }));
    VersionManager::OnEnterBackground();
    Frames(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Frames(5);
    EXPECT_TRUE(Calls().empty()) << "a paused download reports nothing";
    VersionManager::OnEnterForeground();
    ASSERT_TRUE(PumpUntil([&] { return Calls().size() >= 2; }));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"1,true,true", "3,true,true"}));
    script()->executeString("vm_calls = {}");
    ASSERT_TRUE(vm_->LoadNextDiffPatch(2));
    ASSERT_TRUE(PumpUntil([&] { return Calls().size() >= 2; }));
    merged = Calls().back() == "3,true,true";
    bool resumed = false;
    for (const std::string& line : proxy_.requests()) {
      resumed |= line.find("range=bytes=30000-") != std::string::npos;
    }
    EXPECT_TRUE(resumed) << "the foreground resumes after the kept bytes";
  } else if (std::string(row.name).find("network change") != std::string::npos) {
    // The network changes once the transfer hangs at the stall (the part holds its bytes).
    bool kicked = false;
    script()->executeString("vm_info = nil");
    vm_->GetVersionInfo(Handle("vm_version_info"), ProxyBase() + "v.xml");
    ASSERT_TRUE(PumpUntil([&] { return LuaString("vm_info") != "nil"; }));
    for (int i = 1; i <= 2; ++i) {
      script()->executeString("vm_calls = {}");
      ASSERT_TRUE(vm_->LoadNextDiffPatch(i));
      ASSERT_TRUE(PumpUntil([&] {
        unsigned part = 0;
        PathTool::GetFileSize(root_.file("patchs/2.pkdb"), part);
        if (!kicked && part >= 12000) {  // what stdio has written of the 20000
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          kicked = true;
          VersionManager::OnNetworkChanged();
        }
        return Calls().size() >= 2 || (!Calls().empty() && Calls()[0] == "1,false,false");
      }));
    }
    merged = Calls().back() == "3,true,true";
  } else {
    merged = RunPlan(row.max_ms);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(row.max_ms));
  EXPECT_EQ(merged, row.succeeds);
  if (row.logged[0]) {
    EXPECT_TRUE(log.mentions(row.logged)) << row.logged;
  }
  if (row.not_logged[0]) {
    std::string seen;
    for (const std::string& line : proxy_.requests()) seen += line + "\n";
    EXPECT_FALSE(log.mentions(row.not_logged)) << row.not_logged << "\n" << seen;
  }
  ExpectDatabasesWhole();
  if (row.succeeds) {
    EXPECT_EQ(SavedMaxVersion(), 3);
    EXPECT_EQ(vm_->GetLastError().code, "");
    files()->setUseDB(true);
    EXPECT_EQ(files()->getDataFromFile1("scripts/two.lua", false, false).toString(), "two");
    EXPECT_TRUE(files()->getDataFromFile1("effect/two.bin", false, false).toString() == two_);
    EXPECT_TRUE(files()->getDataFromFile1("effect/three.bin", false, false).toString() == three_);
    update::PackVersionFile saved;
    ASSERT_TRUE(saved.Load(root_.file("pack_version.xml")));
    ASSERT_EQ(saved.pack_infos.size(), 2u);
    EXPECT_EQ(saved.pack_infos[0].version, 2);
    EXPECT_EQ(saved.pack_infos[1].version, 3);
  } else {
    if (limited_) {
      // The bytes that reached the disk stay for a later resume.
      unsigned part = 0;
      PathTool::GetFileSize(root_.file("patchs/2.pkdb"), part);
      EXPECT_GT(part, 0u);
      EXPECT_LE(part, 50000u);
      setrlimit(RLIMIT_FSIZE, &saved_limit_);
      limited_ = false;
    }
    EXPECT_EQ(vm_->GetLastError().code, row.error_code);
    EXPECT_EQ(SavedMaxVersion(), 1);
    files()->setUseDB(true);
    EXPECT_TRUE(files()->getDataFromFile1("scripts/two.lua", false, false).isNull());
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, UpdateChaosTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<ChaosRow>& row_info) {
                           std::string name;
                           for (const char* p = row_info.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
