// The update flow's field additions as scripts see them: the progress table and the plan size,
// GetLastError after failed steps, the mirror remembered across runs, and a package database
// that no longer opens at start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/nginx_server.h"
#include "tests/update/flow/version_manager_fixture.h"
#include "update/pack_version_file.h"

namespace {

using namespace flowtest;
using update::PathTool;
using update::VersionManager;

class VersionManagerFieldTest : public VersionManagerTest {
 protected:
  VersionManagerFieldTest() {
    lua_State* L = script()->getLuaState();
    engine::LuaBinding::openGlobalModule(L);
    update::RegisterVersionManager(L);
    engine::LuaBinding::closeGlobalModule(L);
    update::RegisterVersionManagerManual(L);
  }
  void StartAtVersionOne() {
    testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
    vm_->InitLocalFiles();
  }
  // A pack `version` served by the suite's nginx under `dir`; returns its size.
  unsigned ServePack(const std::string& dir, int version, std::string* entry) {
    const std::string path =
        server_root_->file(dir + "/patchs/" + std::to_string(version) + "/main.pkdb");
    MakeDb(path, {{"scripts/field" + std::to_string(version) + ".lua", std::string(90000, 'f')}},
           version);
    unsigned size = 0;
    PathTool::GetFileSize(path, size);
    *entry = PackXml(version, std::to_string(version), PathTool::GetFileMd5(path), size);
    return size;
  }
  bool LoadAndMerge(int position) {
    script()->executeString("vm_calls = {}");
    if (!vm_->LoadNextDiffPatch(position)) return false;
    return WaitCalls(2) && Calls().back() == "3,true,true";
  }
};

TEST_F(VersionManagerFieldTest, ScriptsGetAReadableProgressTableThatEndsAtThePlanSize) {
  StartAtVersionOne();
  std::string entry;
  const unsigned size = ServePack("field_progress", 2, &entry);
  service_->SetRemoteUrlPath(server_->url("/field_progress/").c_str());
  script()->executeString(
      "tables = {} "
      "VersionManager:getInstance():SetProgressCallBack(function(t) tables[#tables + 1] = t end)");
  FetchRemote("field_progress/v.xml", VersionXml(2, 7, entry));
  EXPECT_EQ(LuaString("VersionManager:getInstance():GetPlanSize()"), std::to_string(size));
  ASSERT_TRUE(LoadAndMerge(1));
  const int n = std::atoi(LuaString("#tables").c_str());
  ASSERT_GE(n, 2);  // the end of the download and the end of the merge
  // A handful of tables, not one per progress event.
  EXPECT_LE(n, 12);
  const std::string last = "tables[#tables]";
  EXPECT_EQ(LuaString(last + ".bytes_done"), std::to_string(size));
  EXPECT_EQ(LuaString(last + ".bytes_total"), std::to_string(size));
  EXPECT_EQ(LuaString(last + ".files_done"), "1");
  EXPECT_EQ(LuaString(last + ".files_total"), "1");
  EXPECT_EQ(LuaString(last + ".step"), "3");
  EXPECT_EQ(LuaString(last + ".eta"), "0");
  EXPECT_EQ(LuaString(last + ".file"), "patchs/2/main.pkdb");
  EXPECT_EQ(LuaString("type(" + last + ".speed)"), "number");
  EXPECT_EQ(LuaString("VersionManager:getInstance():GetLastError()"), "nil");
}

TEST_F(VersionManagerFieldTest, GetLastErrorNamesWhatFailedAndWhere) {
  StartAtVersionOne();
  vm_->SetRetryPolicy(0, 0, 0);
  const struct {
    const char* name;
    std::string url;
    std::string code;
  } cases[] = {
      {"404 for the version file", server_->url("/field_none/v.xml"), "http"},
      {"nobody listening",
       "http://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPort()) + "/v.xml", "network"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script()->executeString("vm_info = nil");
    vm_->GetVersionInfo(Handle("vm_version_info"), c.url);
    ASSERT_TRUE(PumpUntil([&] { return LuaString("vm_info") != "nil"; }));
    script()->executeString("e = VersionManager:getInstance():GetLastError()");
    EXPECT_EQ(LuaString("e.code"), c.code);
    EXPECT_EQ(LuaString("e.url"), c.url);
    EXPECT_EQ(LuaString("e.status"), c.code == "http" ? "404" : "nil");
  }
  // A merge that fails (the pack is no database) names an I/O failure.
  const std::string junk = server_root_->file("field_junk/patchs/5/main.pkdb");
  testsupport::writeFile(junk, "no database at all");
  service_->SetRemoteUrlPath(server_->url("/field_junk/").c_str());
  FetchRemote("field_junk/v.xml",
              VersionXml(5, 7, PackXml(5, "5", PathTool::GetFileMd5(junk), 18)));
  script()->executeString("vm_calls = {}");
  ASSERT_TRUE(vm_->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitCalls(2));
  EXPECT_EQ(Calls().back(), "3,false,false");
  EXPECT_EQ(LuaString("VersionManager:getInstance():GetLastError().code"), "io");
  // A server list that is no table is a script error, with the function's name; a retry
  // policy that does not convert is ignored, as every declarative binding does.
  script()->executeString(
      "ok1, msg1 = pcall(function() VersionManager:getInstance():SetServerList('x') end) "
      "VersionManager:getInstance():SetRetryPolicy('a', 1, 2)");
  EXPECT_EQ(LuaString("ok1"), "false");
  EXPECT_NE(LuaString("msg1").find("SetServerList expects a table"), std::string::npos);
  EXPECT_EQ(vm_->GetRetryPolicy().retries, 0);
}

TEST_F(VersionManagerFieldTest, TheMirrorThatServedIsTriedFirstNextTime) {
  StartAtVersionOne();
  std::string two, three;
  ServePack("field_mirror", 2, &two);
  ServePack("field_mirror", 3, &three);
  const std::string dead =
      "http://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPort()) + "/game/";
  const std::string live = server_->url("/field_mirror/");
  script()->executeString(
      ("VersionManager:getInstance():SetServerList({'" + dead + "', '" + live + "'})").c_str());
  service_->SetRemoteUrlPath(dead.c_str());
  testsupport::writeFile(server_root_->file("field_mirror/v.xml"), VersionXml(3, 7, two + three));
  {
    testsupport::LogCapture log;
    script()->executeString("vm_info = nil");
    // Named under the remote path: fetched from the mirror that answers.
    vm_->GetVersionInfo(Handle("vm_version_info"), dead + "v.xml");
    ASSERT_TRUE(PumpUntil([&] { return LuaString("vm_info") != "nil"; }));
    ASSERT_EQ(vm_->GetCompareResult(), VersionManager::kComparePacks);
    ASSERT_TRUE(LoadAndMerge(1));
    // The mirror that served the version file serves the packs: no download tries the dead one.
    EXPECT_FALSE(log.mentions("download failed"));
  }
  update::PackVersionFile saved;
  ASSERT_TRUE(saved.Load(root_.file("pack_version.xml")));
  EXPECT_EQ(saved.last_mirror, live);
  // A later run (a new manager reads the local file) starts at that mirror.
  vm_->release();
  vm_ = new VersionManager();
  vm_->SetRetryPolicy(3, 0.01, 0.05);
  vm_->SetUpdateCallBack(Handle("vm_callback"));
  vm_->InitLocalFiles();
  vm_->SetServerList({dead, live});
  testsupport::LogCapture log;
  FetchRemote("field_mirror/v.xml", VersionXml(3, 7, two + three));
  ASSERT_TRUE(LoadAndMerge(1));
  EXPECT_FALSE(log.mentions("download failed"));
  EXPECT_FALSE(log.mentions("next mirror"));
}

// A package database that no longer opened at start-up (damaged on the card) was moved aside
// and replaced by the shipped copy, while the local version file still named the packs merged
// into the old one: their files were gone for good and never offered again.
TEST_F(VersionManagerFieldTest, ADatabaseThatDoesNotOpenAtStartIsReplacedAndItsPacksOfferedAgain) {
  testsupport::writeFile(assets_.file("pack_version.xml"),
                         VersionXml(1, 7, PackXml(1, "1", "A", 1)));
  MakeDb(assets_.file("script.pkdb"), {{"scripts/shipped.lua", "shipped"}});
  testsupport::writeFile(
      root_.file("pack_version.xml"),
      VersionXml(3, 7,
                 PackXml(1, "1", "A", 1) + PackXml(2, "2", "B", 1) + PackXml(3, "3", "C", 1)));
  MakeDb(root_.file("ui.pkdb"), {{"ui/kept.xml", "<kept/>"}});
  testsupport::writeFile(root_.file("script.pkdb"), std::string(8192, 'x'));
  testsupport::LogCapture log;
  vm_->InitLocalFiles();
  EXPECT_TRUE(log.contains("patch db script.pkdb does not open, replaced from the shipped copy"));
  EXPECT_EQ(vm_->GetLocalFile().max_version, 1);
  script()->executeString("vm_calls = {}");
  vm_->InitDB();
  ASSERT_TRUE(WaitCalls(1));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"-2,true,true"}));
  files()->setUseDB(true);
  EXPECT_EQ(files()->getDataFromFile1("scripts/shipped.lua", false, false).toString(), "shipped");
  EXPECT_EQ(files()->getDataFromFile1("ui/kept.xml", false, false).toString(), "<kept/>");
  // Packs 2 and 3 are offered again.
  FetchRemote("field_heal.xml", VersionXml(3, 7,
                                           PackXml(1, "1", "A", 1) + PackXml(2, "2", "B", 1) +
                                               PackXml(3, "3", "C", 1)));
  EXPECT_EQ(vm_->GetDiffPacks().size(), 2u);
}

}  // namespace
