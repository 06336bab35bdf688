// VersionManager over a real resource service, real package databases and a real nginx: start-up
// reconciliation, the database check, the remote comparison, patch download, MD5 check and
// merge, the application package, and the script callback protocol.
#include "tests/update/flow/version_manager_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "resource/i_resource_load_listner.h"
#include "resource/task.h"

namespace {

using namespace flowtest;
using update::PathTool;
using update::VersionManager;

// Runs start-up with files left by application code 5 while code 7 is running. The installed
// database has to go, and the saved file must carry 7, although the shipped file itself says 0.
TEST_F(VersionManagerTest, ANewApplicationStartsAgainFromTheShippedFiles) {
  testsupport::writeFile(assets_.file("pack_version.xml"),
                         VersionXml(3, 0, PackXml(3, "3", "", 0)));
  // Both files name max_version 3, so the differing application code is the one thing that can
  // cause the new start.
  testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(3, 5, PackXml(3, "3", "", 0)));
  MakeDb(root_.file("script.pkdb"), {{"script/old.lua", "old"}});
  // Packages are stored under their version code. Number 7 is the running application, so this
  // file has served its purpose and is removed.
  testsupport::writeFile(root_.file("patchs/7.apk"), "installed already");
  testsupport::LogCapture log;
  EXPECT_TRUE(vm_->InitLocalFiles());
  EXPECT_TRUE(log.contains("new_full_apk try to del old db"));
  EXPECT_TRUE(log.mentions("ReLoad Pack Version File Succeeded: "));
  EXPECT_FALSE(PathTool::IsFileExsit(root_.file("script.pkdb")));
  EXPECT_FALSE(PathTool::IsFileExsit(root_.file("patchs/7.apk")));
  EXPECT_FALSE(service_->IsPatchDBOpen());
  update::PackVersionFile saved;
  ASSERT_TRUE(saved.Load(root_.file("pack_version.xml")));
  EXPECT_EQ(saved.max_version, 3);
  EXPECT_EQ(saved.app_version_code, 7);  // the files now belong to this application
}

// When start-up starts again from the shipped files, and that the local file always ends up
// naming the running application's version code.
TEST_F(VersionManagerTest, StartUpStartsAgainFromTheShippedFilesOnlyWhenTheyAreNewer) {
  // One start-up situation and its outcome. `reinstall` drives two checks at once: the log line
  // about deleting the old database, and whether script.pkdb is gone afterwards.
  struct Case {
    const char* name;
    int shipped_max;   // the shipped file's max_version
    int local_max;     // -1: no local file
    int local_code;    // the local file's app_version_code
    bool reinstall;
    int saved_max;     // max_version of the local file afterwards
  };
  // Neither number decides alone. In the third row the code matches, but shipped 2 is ahead of
  // local 1, so the files are replaced. In the last row code 5 differs from 7, yet shipped 0 is
  // behind local 3, so the installed packs stay.
  const Case cases[] = {
      {"first start", 2, -1, 0, true, 2},
      {"another application over the installed one", 2, 2, 5, true, 2},
      {"the same application with older packs than shipped", 2, 1, 7, true, 2},
      {"the same application, updated past the shipped packs", 2, 3, 7, false, 3},
      {"another application that ships no packs", 0, 3, 5, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous row may have left databases open; they are closed before their files are
    // deleted and built again.
    service_->ClosePatchDBs();
    testsupport::writeFile(assets_.file("pack_version.xml"),
                           VersionXml(c.shipped_max, 0, PackXml(c.shipped_max, "s", "", 0)));
    // All rows share one writable directory, so the file saved by the previous row has to go.
    // Otherwise a row with local_max -1 would not be a first start.
    PathTool::DeleteFileInDisk(root_.file("pack_version.xml"));
    if (c.local_max >= 0) {
      testsupport::writeFile(root_.file("pack_version.xml"),
                             VersionXml(c.local_max, c.local_code, PackXml(c.local_max, "l", "", 0)));
    }
    PathTool::DeleteFileInDisk(root_.file("script.pkdb"));
    MakeDb(root_.file("script.pkdb"), {{"script/installed.lua", "installed"}});
    testsupport::LogCapture log;
    EXPECT_TRUE(vm_->InitLocalFiles());
    EXPECT_EQ(log.contains("new_full_apk try to del old db"), c.reinstall);
    EXPECT_EQ(PathTool::IsFileExsit(root_.file("script.pkdb")), !c.reinstall);
    // Without a local file the logged local code is 0, whatever the row's local_code says.
    EXPECT_TRUE(log.contains("local apk app version " +
                             std::to_string(c.local_max >= 0 ? c.local_code : 0) +
                             ", apk app version 7"));
    update::PackVersionFile saved;
    ASSERT_TRUE(saved.Load(root_.file("pack_version.xml")));
    EXPECT_EQ(saved.max_version, c.saved_max);
    EXPECT_EQ(saved.app_version_code, 7);
  }
}

// Version 3 and code 7 match on both sides, so nothing is reset and start-up opens what is
// installed, including the expansion pack named in the local file.
TEST_F(VersionManagerTest, TheSameApplicationOpensItsInstalledDatabasesAndExpansions) {
  // SIZE is a placeholder that is replaced once main.obb has been built and measured. The search
  // is case-sensitive, so it skips the attribute name `size` in front of it.
  const std::string obb =
      "<OBBPackList><OBBPack id=\"0\" file=\"main.obb\" sub_dir=\"o\" md5=\"\" "
      "size=\"SIZE\" valid=\"true\"/></OBBPackList>";
  MakeDb(root_.file("main.obb"), {{"media/theme.ogg", "music"}});
  unsigned obb_size = 0;
  PathTool::GetFileSize(root_.file("main.obb"), obb_size);
  std::string local = VersionXml(3, 7, PackXml(3, "3", "", 0));
  local.insert(local.find("</PackFile>"),
               std::string(obb).replace(obb.find("SIZE"), 4, std::to_string(obb_size)));
  testsupport::writeFile(assets_.file("pack_version.xml"),
                         VersionXml(3, 0, PackXml(3, "3", "", 0)));
  testsupport::writeFile(root_.file("pack_version.xml"), local);
  MakeDb(root_.file("script.pkdb"), {{"script/installed.lua", "installed"}});
  testsupport::LogCapture log;
  EXPECT_TRUE(vm_->InitLocalFiles());
  EXPECT_FALSE(log.contains("new_full_apk try to del old db"));
  EXPECT_TRUE(log.contains("start OBBPackInfoArray 1"));
  EXPECT_NE(service_->GetPatchDB('s'), nullptr);
  EXPECT_NE(service_->GetExpansionDB(0), nullptr);
  unsigned long size = 0;
  unsigned char* bytes = service_->getFileDataFromDB("media/theme.ogg", &size, false, false);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "music");
  // The buffer belongs to the caller, who releases it with std::free and not with delete.
  std::free(bytes);
}

// One database is shipped, yet InitDB must leave a file for every name in the list. The whole step
// ends in a single finishing call with code -2.
TEST_F(VersionManagerTest, InitDBMakesEveryDatabaseReadyAndReportsEachOne) {
  MakeDb(assets_.file("script.pkdb"), {{"script/shipped.lua", "shipped"}});
  vm_->InitDB();
  ASSERT_TRUE(WaitCalls(1));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"-2,true,true"}));
  // One event per database; the last may arrive in the frame that completes the step, after
  // the step's listener is gone (the completion reports progress 1 itself).
  const int progress = std::atoi(LuaString("vm_progress").c_str());
  EXPECT_GE(progress, 1);
  EXPECT_LE(progress, 6);
  EXPECT_EQ(vm_->GetProgressListener(), nullptr);
  // The list of names ends with a null pointer, which stops the loop.
  for (const char* const* name = update::packs_db; *name; ++name) {
    EXPECT_TRUE(PathTool::IsFileExsit(root_.file(*name))) << *name;
  }
  EXPECT_TRUE(PathTool::IsFileExsit(root_.file("patchs")));
}

TEST_F(VersionManagerTest, APatchIsComparedDownloadedCheckedAndMerged) {
  // The local file stands at version 1 for the running application, which makes version 2 on the
  // server one pack ahead.
  testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
  vm_->InitLocalFiles();
  MakeDb(server_root_->file("patchs/2/main.pkdb"),
         {{"script/new.lua", "new code"}, {"ui/panel.xml", "<panel/>"}}, 2);
  // MD5 and size are taken from the finished file, because the manager checks the download against
  // the announced values.
  const std::string md5 = PathTool::GetFileMd5(server_root_->file("patchs/2/main.pkdb"));
  unsigned size = 0;
  PathTool::GetFileSize(server_root_->file("patchs/2/main.pkdb"), size);
  FetchRemote("v_patch.xml", VersionXml(2, 7, PackXml(2, "2", md5, size)));
  EXPECT_EQ(vm_->GetCompareResult(), VersionManager::kComparePacks);
  // The first value is the comparison result and the second the number of packs to load, one here.
  // The result 1 goes with kComparePacks.
  EXPECT_EQ(LuaString("vm_info"), "1|1|1|2|1.0");
  EXPECT_EQ(vm_->getDiffArray(), (std::vector<int>{static_cast<int>(size)}));

  testsupport::LogCapture log;
  // Positions count from 1, so this asks for the first entry of the list. True means that the step
  // has started; its outcome arrives through the update callback.
  EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
  // A pack takes two finishing calls: code 1 when it is downloaded and its MD5 matches, then code
  // 3 when its rows are merged. Waiting for one call would look at the databases before the merge.
  ASSERT_TRUE(WaitCalls(2));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,true,true", "3,true,true"}));
  EXPECT_TRUE(log.contains("Patch DB Succeeded!"));
  // Merged into the writable databases, the patch file deleted, the local file advanced.
  files()->setUseDB(true);
  EXPECT_EQ(files()->getDataFromFile1("script/new.lua", false, false).toString(), "new code");
  EXPECT_EQ(files()->getDataFromFile1("ui/panel.xml", false, false).toString(), "<panel/>");
  EXPECT_FALSE(PathTool::IsFileExsit(root_.file("patchs/2.pkdb")));
  update::PackVersionFile saved;
  ASSERT_TRUE(saved.Load(root_.file("pack_version.xml")));
  EXPECT_EQ(saved.max_version, 2);
  EXPECT_FALSE(vm_->LoadNextDiffPatch());  // nothing left
}

TEST_F(VersionManagerTest, AFullyDownloadedPatchWithTheRightMd5IsMergedWithoutARequest) {
  testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
  vm_->InitLocalFiles();
  // A pack of version 5 is kept locally as patchs/5.pkdb. Building the database under that name
  // looks to the manager like a download that finished in an earlier run.
  MakeDb(root_.file("patchs/5.pkdb"), {{"script/five.lua", "five"}}, 5);
  const std::string md5 = PathTool::GetFileMd5(root_.file("patchs/5.pkdb"));
  unsigned size = 0;
  PathTool::GetFileSize(root_.file("patchs/5.pkdb"), size);
  FetchRemote("v_local.xml", VersionXml(5, 7, PackXml(5, "5", md5, size)));
  EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitCalls(2));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,true,true", "3,true,true"}));
  // The version document does come from nginx, so the check looks for the pack's own path. The
  // access log is shared by the suite, so no other test may request this path.
  EXPECT_EQ(server_->accessLog().find("patchs/5/main.pkdb"), std::string::npos);
}

TEST_F(VersionManagerTest, ADownloadWhoseMd5DoesNotMatchFailsAndIsNotMerged) {
  testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
  vm_->InitLocalFiles();
  MakeDb(server_root_->file("patchs/3/main.pkdb"), {{"script/bad.lua", "bad"}}, 3);
  unsigned size = 0;
  PathTool::GetFileSize(server_root_->file("patchs/3/main.pkdb"), size);
  // The announced size is the real one and the MD5 alone is wrong, so it is the MD5 comparison
  // that has to refuse the pack.
  FetchRemote("v_bad.xml",
              VersionXml(3, 7, PackXml(3, "3", "0123456789ABCDEF0123456789ABCDEF", size)));
  testsupport::LogCapture log;
  EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitCalls(1));
  // The failure has been reported by now. A few more frames let a merge that was started in spite
  // of it show itself as an extra call.
  Frames(5);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,false,false"}));
  EXPECT_TRUE(log.mentions("Load Patch DB Failed: "));
  EXPECT_TRUE(PathTool::IsFileExsit(root_.file("patchs/3.pkdb")));  // kept for the next try
  update::PackVersionFile saved;
  ASSERT_TRUE(saved.Load(root_.file("pack_version.xml")));
  // The local version moves with a merge, not with a download, so it is still 1 and the pack will
  // be offered again.
  EXPECT_EQ(saved.max_version, 1);
}

TEST_F(VersionManagerTest, FetchFailureAndAnUnreadableRemoteFile) {
  testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
  vm_->InitLocalFiles();
  // A good fetch comes first so that the result is kComparePacks. The failed result expected next
  // can then not be a leftover or a starting value.
  FetchRemote("v_ok.xml", VersionXml(2, 7, PackXml(2, "2", "X", 10)));
  EXPECT_EQ(vm_->GetCompareResult(), VersionManager::kComparePacks);
  // A document that does not parse is a failed fetch, whatever the previous result.
  FetchRemote("v_garbage.xml", "this is not xml");
  EXPECT_EQ(vm_->GetCompareResult(), VersionManager::kCompareFetchFailed);
  // No server at all.
  script()->executeString("vm_info = nil");
  // FetchRemote always goes to the suite's nginx, so this address, where no server is expected to
  // listen, is requested directly.
  vm_->GetVersionInfo(Handle("vm_version_info"), "http://127.0.0.1:1/pack_version.xml");
  ASSERT_TRUE(PumpUntil([&] { return LuaString("vm_info") != "nil"; }));
  EXPECT_EQ(vm_->GetCompareResult(), VersionManager::kCompareFetchFailed);
  // A failed fetch still calls the script, with -1 as its first argument. Scripts that wait for
  // the answer are therefore not left hanging.
  EXPECT_EQ(LuaString("vm_info").substr(0, 3), "-1|");
}

// Row versions decide the merge: the pack brings kept.lua as version 2 against an installed
// version 3, so the installed row stays. level5.lua has no installed row and is added.
TEST_F(VersionManagerTest, ALevelPackMergesOnlyRowsNewerThanTheInstalledOnes) {
  testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
  // Built before InitLocalFiles, which opens the databases it finds in the writable directory.
  MakeDb(root_.file("script.pkdb"), {{"script/kept.lua", "installed v3"}}, 3);
  vm_->InitLocalFiles();
  MakeDb(server_root_->file("patchs/lv5/main.pkdb"),
         {{"script/kept.lua", "older v2"}, {"script/level5.lua", "level five"}}, 2);
  const std::string md5 = PathTool::GetFileMd5(server_root_->file("patchs/lv5/main.pkdb"));
  unsigned size = 0;
  PathTool::GetFileSize(server_root_->file("patchs/lv5/main.pkdb"), size);
  std::string xml = VersionXml(1, 7, "");
  // Level packs have a list of their own beside the ordinary one. The remote max_version equals
  // the local 1, so there is no ordinary pack to load.
  xml.insert(xml.find("</PackFile>"),
             "<LevelPackInfoList><LevelPackInfo level=\"5\" sub_dir=\"lv5\" md5=\"" + md5 +
                 "\" size=\"" + std::to_string(size) + "\"/></LevelPackInfoList>");
  FetchRemote("v_level.xml", xml);
  std::vector<int> levels;
  EXPECT_EQ(vm_->GetLevelDiffPack(levels), 0);
  // The vector is flat and alternates level and size: 5, then the size of the pack for level 5.
  EXPECT_EQ(levels, (std::vector<int>{5, static_cast<int>(size)}));
  // Level 4 is not in the list, so the call refuses it at once and makes no callback; the two
  // calls expected below both belong to level 5.
  EXPECT_FALSE(vm_->LoadLevelPack(4));
  EXPECT_TRUE(vm_->LoadLevelPack(5));
  ASSERT_TRUE(WaitCalls(2));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,true,true", "3,true,true"}));
  files()->setUseDB(true);
  EXPECT_EQ(files()->getDataFromFile1("script/kept.lua", false, false).toString(), "installed v3");
  EXPECT_EQ(files()->getDataFromFile1("script/level5.lua", false, false).toString(), "level five");
}

// The server announces code 9 against the running 7. That turns the comparison into a new
// application, and the list of pack sizes stays empty.
TEST_F(VersionManagerTest, ANewerApplicationIsDownloadedAndHandedToTheInstaller) {
  testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
  vm_->InitLocalFiles();
  const std::string apk = std::string(5000, 'A') + "package";
  testsupport::writeFile(server_root_->file("patchs/app1.2/9/theriverrun.apk"), apk);
  const std::string md5 =
      PathTool::GetFileMd5(server_root_->file("patchs/app1.2/9/theriverrun.apk"));
  FetchRemote("v_app.xml", VersionXml(1, 9, "",
                                      "app_size=\"" + std::to_string(apk.size()) + "\" app_md5=\"" +
                                          md5 + "\""));
  EXPECT_EQ(vm_->GetCompareResult(), VersionManager::kCompareNewApp);
  EXPECT_TRUE(vm_->getDiffArray().empty());
  // The argument becomes part of the remote path: "1.2" together with the announced code 9 leads
  // to patchs/app1.2/9/.
  EXPECT_TRUE(vm_->LoadNewAppPatch("1.2"));
  ASSERT_TRUE(WaitCalls(1));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"2,true,true"}));
  // Fatal on purpose, because the next line reads the first element. The stored package is named
  // after the announced code, hence 9.apk.
  ASSERT_EQ(Installed().size(), 1u);
  EXPECT_EQ(Installed()[0], root_.file("patchs/9.apk"));
  EXPECT_EQ(testsupport::readFile(root_.file("patchs/9.apk")), apk);
}

// Hardening: a downloaded package was handed to the installer without comparing it with the MD5
// the server announced.
TEST_F(VersionManagerTest, APackageThatIsNotTheAnnouncedOneIsNeverInstalled) {
  testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
  vm_->InitLocalFiles();
  testsupport::writeFile(server_root_->file("patchs/app2.0/9/theriverrun.apk"), "tampered");
  // The served file has 8 bytes, while the document announces 100 and an MD5 that does not belong
  // to it.
  FetchRemote(
      "v_app2.xml",
      VersionXml(1, 9, "", "app_size=\"100\" app_md5=\"0123456789ABCDEF0123456789ABCDEF\""));
  // Starting the download succeeds; the mismatch comes later, as code 2 with ok false. Code 2
  // stands for the application package, as in the successful case.
  EXPECT_TRUE(vm_->LoadNewAppPatch("2.0"));
  ASSERT_TRUE(WaitCalls(1));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"2,false,false"}));
  EXPECT_TRUE(Installed().empty());
}

// Four of the six bytes are asked for, so the length argument sets the end and not the terminating
// zero. A missing parent directory is not created; the call returns false.
TEST_F(VersionManagerTest, CreateTempDBWritesExactlyTheGivenBytes) {
  const std::string path = root_.file("tmp.pkdb");
  EXPECT_TRUE(vm_->CreateTempDB(path, "abcdef", 4));
  EXPECT_EQ(testsupport::readFile(path), "abcd");
  EXPECT_FALSE(vm_->CreateTempDB(root_.file("no/dir/tmp.pkdb"), "abc", 3));
}

TEST_F(VersionManagerTest, AnIncompleteExpansionPackIsLoadedFirstAndOpenedWhenComplete) {
  const std::string server_file = server_root_->file("patchs/o/extra.obb");
  MakeDb(server_file, {{"media/extra.ogg", "extra music"}});
  unsigned size = 0;
  PathTool::GetFileSize(server_file, size);
  const std::string md5 = PathTool::GetFileMd5(server_file);
  std::string local = VersionXml(1, 7, "");
  // The expansion pack is named in the local file alone. The remote document fetched below does
  // not mention it, so the manager has to remember by itself that it is incomplete.
  local.insert(local.find("</PackFile>"),
               "<OBBPackList><OBBPack id=\"0\" file=\"extra.obb\" sub_dir=\"o\" md5=\"" + md5 +
                   "\" size=\"" + std::to_string(size) + "\" valid=\"true\"/></OBBPackList>");
  testsupport::writeFile(root_.file("pack_version.xml"), local);
  // A third of it is on disk already.
  testsupport::writeFile(root_.file("extra.obb"),
                         testsupport::readFile(server_file).substr(0, size / 3));
  vm_->InitLocalFiles();
  // The partial file exists, but its size is short of the announced one, so start-up must not open
  // it as a database.
  EXPECT_EQ(service_->GetExpansionDB(0), nullptr);
  MakeDb(server_root_->file("patchs/2/main.pkdb"), {{"scripts/two.lua", "two"}}, 2);
  const std::string md5_2 = PathTool::GetFileMd5(server_root_->file("patchs/2/main.pkdb"));
  unsigned size_2 = 0;
  PathTool::GetFileSize(server_root_->file("patchs/2/main.pkdb"), size_2);
  FetchRemote("v_obb_ok.xml", VersionXml(2, 7, PackXml(2, "2", md5_2, size_2)));
  // The incomplete expansion and pack 2 are both due. The expansion stands at index 0, so position
  // 1 below loads it and not the patch.
  ASSERT_EQ(vm_->GetDiffPacks().size(), 2u);
  EXPECT_EQ(vm_->GetDiffPacks()[0].type, update::DiffPackInfo::kOBB);

  testsupport::LogCapture log;
  EXPECT_TRUE(vm_->LoadNextDiffPatch(1));
  ASSERT_TRUE(WaitCalls(2));
  // An expansion pack reports the same two codes as a patch, so scripts need no separate case for
  // it.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,true,true", "3,true,true"}));
  EXPECT_TRUE(log.contains("down obb  suc :" + root_.file("extra.obb")));
  EXPECT_NE(server_->accessLog().find("/patchs/o/extra.obb"), std::string::npos);
  ASSERT_NE(service_->GetExpansionDB(0), nullptr);
  unsigned long got = 0;
  unsigned char* bytes = service_->getFileDataFromDB("media/extra.ogg", &got, false, false);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), "extra music");
  std::free(bytes);
  // Complete now: the next comparison lists only the patch.
  FetchRemote("v_obb_ok.xml", VersionXml(2, 7, PackXml(2, "2", md5_2, size_2)));
  // Pack 2 was never loaded, so it is still due; the expansion has left the list because its file
  // is now complete.
  ASSERT_EQ(vm_->GetDiffPacks().size(), 1u);
  EXPECT_EQ(vm_->GetDiffPacks()[0].type, update::DiffPackInfo::kPack);
}

// The expansion directory is derived from the writable path by replacing Android/data with
// Android/obb and keeping the package name. It has to exist once InitLocalFiles has run.
TEST_F(VersionManagerTest, OnAndroidExpansionPacksLiveInTheObbDirectory) {
  const std::string root = root_.file("sdcard/Android/data/com.game.riverrun/");
  PathTool::CreateDirectoryInDisk(root);
  // Set before InitLocalFiles, which works with the current path. It need not be put back, since
  // the fixture sets the path again for the next test.
  files()->setWritablePath(root);
  EXPECT_TRUE(vm_->InitLocalFiles());
  EXPECT_EQ(vm_->GetExpansionDir(), root_.file("sdcard/Android/obb/com.game.riverrun/"));
  EXPECT_TRUE(PathTool::IsFileExsit(vm_->GetExpansionDir()));
}

}  // namespace

namespace {

TEST_F(VersionManagerTest, ProgressCountsTheBaseAndIgnoresEventsWithoutATotal) {
  script()->executeString(
      "vm_seen = {} function vm_progress_cb(code, ok, fin, prog, speed) "
      "vm_seen[#vm_seen + 1] = string.format('%d,%s,%s,%.3f', code, tostring(ok), tostring(fin), "
      "prog) end");
  // The fixture's callback merely counts progress calls, so this one takes its place and records
  // the fraction with three decimals.
  vm_->SetUpdateCallBack(Handle("vm_progress_cb"));
  // 100 is the base, added to both the done and the total bytes; 1 is the code that the script
  // receives. The listener is given no manager, yet its reports reach the callback set on the
  // current one.
  update::PatchDBLoadProgressListner listener("patchs/9/main.pkdb", 100, 1);
  // The path of a neighbouring pack must be refused, so that its events do not move this pack's
  // progress.
  EXPECT_FALSE(listener.IsNeedNotify("patchs/8/main.pkdb"));
  EXPECT_TRUE(listener.IsNeedNotify("patchs/9/main.pkdb"));
  listener.OnSomethingUpdated("patchs/9/main.pkdb", 50, 0);  // no total yet: ignored
  listener.OnSomethingUpdated("patchs/9/main.pkdb", 50, 300);
  listener.OnSomethingUpdated("patchs/9/main.pkdb", 250, 300);
  EXPECT_EQ(LuaString("#vm_seen"), "2");
  EXPECT_EQ(LuaString("vm_seen[1]"), "1,true,false,0.375");  // (100 + 50) / (300 + 100)
  EXPECT_EQ(LuaString("vm_seen[2]"), "1,true,false,1.000");
}

TEST_F(VersionManagerTest, ScriptsDriveTheManagerThroughItsBindings) {
  lua_State* L = script()->getLuaState();
  engine::LuaBinding::openGlobalModule(L);
  update::RegisterVersionManager(L);
  engine::LuaBinding::closeGlobalModule(L);
  update::RegisterVersionManagerManual(L);
  testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
  testsupport::writeFile(server_root_->file("v_script.xml"),
                         VersionXml(2, 7, PackXml(2, "2", "X", 10) + PackXml(3, "3", "Y", 20)));
  // getInstance returns the manager that the fixture made, so script and C++ work on the same
  // object. The address is pasted between single quotes and must not contain one.
  const std::string code =
      "local vm = VersionManager:getInstance() "
      "assert(vm:InitLocalFiles() == true) "
      "script_result = nil "
      "vm:SetUpdateCallBack(function() end) "
      "vm:GetVersionInfo(function(result, n) script_result = result .. ':' .. n end, '" +
      server_->url("/v_script.xml") + "')";
  ASSERT_EQ(script()->executeString(code.c_str()), 0);
  ASSERT_TRUE(PumpUntil([&] { return LuaString("script_result") != "nil"; }));
  // Result 1 means packs to load and 2 is how many. The next line reads their announced sizes, 10
  // and 20, in list order.
  EXPECT_EQ(LuaString("script_result"), "1:2");
  EXPECT_EQ(LuaString("table.concat(VersionManager:getInstance():getDiffArray(), ',')"), "10,20");
  EXPECT_EQ(LuaString("select(1, VersionManager:getInstance():GetLevelDiffPack(0, 0))"), "0");
  // Position 9 lies beyond the two packs, so nothing is started and the script gets false.
  EXPECT_EQ(LuaString("VersionManager:getInstance():LoadNextDiffPatch(9)"), "false");

  // A script-made manager is the singleton until the script lets go of it.
  testing::internal::CaptureStdout();
  // Creating a manager makes it the singleton. Setting the local to nil drops the script's
  // reference, and the forced collection runs the finalizer, whose message is captured from
  // standard output.
  ASSERT_EQ(script()->executeString("local mine = VersionManager:new() "
                                    "assert(VersionManager:getInstance() == mine) "
                                    "mine = nil collectgarbage() collectgarbage()"),
            0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "luabindings: finalizing LUA object (VersionManager)"),
            std::string::npos);
  // The fixture's own manager is released later, in the destructor, but it does not become the
  // singleton again when the newer one goes.
  EXPECT_FALSE(VersionManager::HasInstance());
}

}  // namespace

namespace {

// Holds the resource worker until released, so that work queued behind it waits.
class BlockTask : public resource::Task {
 public:
  explicit BlockTask(std::atomic<bool>* release) : release_(release) {}
  int Do() override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Besides the flag there is a limit of 20 seconds, so the worker is not held for good if the
    // test never sets it.
    while (!release_->load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 1;
  }

 private:
  // Borrowed, not owned: the flag lives in the test body and has to outlive the task.
  std::atomic<bool>* release_;
};

// Stands in where a request takes a listener but nobody needs the result. Free deletes the object,
// so it must be made with new.
class IgnoreListener : public resource::IResourceLoadListner {
 public:
  void OperationCompleted(unsigned, resource::ResLoadInfo&) override {}
  void Free() override { delete this; }
};

// The merge task looked its pack up by index when it ran. A comparison finished while it
// waited rebuilt the list, and the task recorded the pack now at that index (version 9) as
// installed, although only pack 5's rows were merged.
TEST_F(VersionManagerTest, AMergeRecordsThePackItMergedEvenWhenTheListIsRebuiltMeanwhile) {
  testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
  vm_->InitLocalFiles();
  MakeDb(root_.file("patchs/5.pkdb"), {{"script/five.lua", "five"}}, 5);
  const std::string md5 = PathTool::GetFileMd5(root_.file("patchs/5.pkdb"));
  unsigned size = 0;
  PathTool::GetFileSize(root_.file("patchs/5.pkdb"), size);
  FetchRemote("v_wait5.xml", VersionXml(5, 7, PackXml(5, "5", md5, size)));
  std::atomic<bool> release{false};
  // Queued before the merge, so that the merge has to wait behind it. That opens the gap in which
  // the list is rebuilt.
  service_->RequestAsyncTask("test/block", new BlockTask(&release), new IgnoreListener);
  EXPECT_TRUE(vm_->LoadNextDiffPatch(1));  // on disk already: the merge is queued at once
  // This fetch finishes although the worker is held, because it does not wait for the queue that
  // the blocking task occupies.
  FetchRemote("v_wait9.xml", VersionXml(9, 7, PackXml(9, "9", "X", 10)));
  // Proves the situation before the worker is released: the first entry now names version 9, while
  // the merge for pack 5 is still waiting.
  ASSERT_EQ(vm_->GetDiffPacks().size(), 1u);
  ASSERT_EQ(vm_->GetDiffPacks()[0].base().version, 9);
  release = true;
  ASSERT_TRUE(WaitCalls(2));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,true,true", "3,true,true"}));
  update::PackVersionFile saved;
  ASSERT_TRUE(saved.Load(root_.file("pack_version.xml")));
  // Reading the index again at merge time would give 9 here; the merge has to carry its own pack
  // along.
  EXPECT_EQ(saved.max_version, 5);
}

// Every merge task has the same name, so the service folded a second merge started while the
// first was queued into the first: the second pack's rows were never merged, yet both steps
// reported success.
TEST_F(VersionManagerTest, AMergeStartedWhileAnotherRunsWaitsForItAndThenRuns) {
  testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
  vm_->InitLocalFiles();
  std::string levels;
  // The local copies are named after sub_dir, so level 5 is expected at patchs/lv5.pkdb. With both
  // files in place, no download separates the two merges.
  for (int level : {5, 6}) {
    const std::string file = root_.file("patchs/lv" + std::to_string(level) + ".pkdb");
    MakeDb(file, {{"script/level" + std::to_string(level) + ".lua", "level " +
                                                                         std::to_string(level)}},
           2);
    unsigned size = 0;
    PathTool::GetFileSize(file, size);
    levels += "<LevelPackInfo level=\"" + std::to_string(level) + "\" sub_dir=\"lv" +
              std::to_string(level) + "\" md5=\"" + PathTool::GetFileMd5(file) + "\" size=\"" +
              std::to_string(size) + "\"/>";
  }
  std::string xml = VersionXml(1, 7, "");
  xml.insert(xml.find("</PackFile>"), "<LevelPackInfoList>" + levels + "</LevelPackInfoList>");
  FetchRemote("v_two_levels.xml", xml);
  testsupport::LogCapture log;
  EXPECT_TRUE(vm_->LoadLevelPack(5));  // both on disk already: both merges start at once
  EXPECT_TRUE(vm_->LoadLevelPack(6));
  ASSERT_TRUE(WaitCalls(4));
  Frames(5);
  // Both checks of the local files finish inside the LoadLevelPack calls, hence the two 1s first.
  // The merges follow one after the other, each with a 3 of its own.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"1,true,true", "1,true,true", "3,true,true",
                                               "3,true,true"}));
  EXPECT_TRUE(log.contains("Patch DB waits for the running merge: " +
                           root_.file("patchs/lv6.pkdb")));
  files()->setUseDB(true);
  EXPECT_EQ(files()->getDataFromFile1("script/level5.lua", false, false).toString(), "level 5");
  EXPECT_EQ(files()->getDataFromFile1("script/level6.lua", false, false).toString(), "level 6");
  EXPECT_FALSE(PathTool::IsFileExsit(root_.file("patchs/lv6.pkdb")));
  update::PackVersionFile saved;
  ASSERT_TRUE(saved.Load(root_.file("pack_version.xml")));
  // The saved level is that of the last merge, 6, which shows that the waiting merge also updated
  // the local file.
  EXPECT_EQ(saved.pack_level, 6);
  EXPECT_EQ(vm_->GetProgressListener(), nullptr);
}

}  // namespace

namespace {

// A script that lets go of the manager from its update callback (releaseInstance once the
// update is done) destroyed it while the step that called back still went on with it: the
// merge's completion then looked at its queue of waiting merges, and a finished download
// started its merge, on a freed manager.
TEST_F(VersionManagerTest, ACallbackThatReleasesTheManagerEndsTheStepThere) {
  lua_State* L = script()->getLuaState();
  engine::LuaBinding::openGlobalModule(L);
  update::RegisterVersionManager(L);
  engine::LuaBinding::closeGlobalModule(L);
  update::RegisterVersionManagerManual(L);
  testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
  std::string levels;
  for (int level : {5, 6}) {
    const std::string server_file =
        server_root_->file("patchs/rl" + std::to_string(level) + "/main.pkdb");
    MakeDb(server_file, {{"script/rl" + std::to_string(level) + ".lua", "rl"}}, 2);
    unsigned size = 0;
    PathTool::GetFileSize(server_file, size);
    levels += "<LevelPackInfo level=\"" + std::to_string(level) + "\" sub_dir=\"rl" +
              std::to_string(level) + "\" md5=\"" + PathTool::GetFileMd5(server_file) +
              "\" size=\"" + std::to_string(size) + "\"/>";
  }
  std::string xml = VersionXml(1, 7, "");
  xml.insert(xml.find("</PackFile>"), "<LevelPackInfoList>" + levels + "</LevelPackInfoList>");
  // Written directly, because FetchRemote would run the request on the fixture's manager and this
  // test makes its own.
  testsupport::writeFile(server_root_->file("v_release.xml"), xml);
  // Records finishing calls and releases the singleton when the code equals rel_on. The code is
  // added before the release, so the call that ends the manager is itself in the list.
  script()->executeString(
      "rel_calls = {} rel_on = 0 "
      "function rel_cb(code, ok, fin) "
      "  if fin then rel_calls[#rel_calls + 1] = code "
      "    if code == rel_on then VersionManager:releaseInstance() end end "
      "end");
  auto local_copy = [&](int level) {
    return root_.file("patchs/rl" + std::to_string(level) + ".pkdb");
  };
  // 3 releases at the end of the first merge, while the second is waiting. 1 releases earlier, at
  // the end of the download step, before its merge has been started.
  for (int release_on : {3, 1}) {
    SCOPED_TRACE(release_on);
    script()->executeString(("rel_calls = {} rel_on = " + std::to_string(release_on)).c_str());
    // The newest manager is the singleton, so releaseInstance ends this one and leaves the
    // fixture's alone. The test must not touch the pointer once HasInstance is false.
    VersionManager* mine = new VersionManager();  // the singleton now, released by the script
    mine->InitLocalFiles();
    mine->SetUpdateCallBack(Handle("rel_cb"));
    script()->executeString("vm_info = nil");
    mine->GetVersionInfo(Handle("vm_version_info"), server_->url("/v_release.xml"));
    ASSERT_TRUE(PumpUntil([&] { return LuaString("vm_info") != "nil"; }));
    for (int level : {5, 6}) {
      // Written again for each round, because a merge deletes the file it has used: the first
      // round consumes the copy for level 5.
      testsupport::writeFile(local_copy(level),
                             testsupport::readFile(server_root_->file(
                                 "patchs/rl" + std::to_string(level) + "/main.pkdb")));
    }
    // Both on disk already: each call starts its merge at once (the second waits).
    if (release_on == 3) {
      EXPECT_TRUE(mine->LoadLevelPack(5));
      EXPECT_TRUE(mine->LoadLevelPack(6));
      // Waits for the manager to disappear and not for a number of calls, as the release is the
      // event under test.
      ASSERT_TRUE(PumpUntil([&] { return !VersionManager::HasInstance(); }));
      Frames(5);
      // Two finished downloads and one merge. A second 3 would mean that the waiting merge had run
      // although its manager was gone.
      EXPECT_EQ(LuaString("table.concat(rel_calls, ' ')"), "1 1 3");
      EXPECT_FALSE(PathTool::IsFileExsit(local_copy(5)));  // merged
      EXPECT_TRUE(PathTool::IsFileExsit(local_copy(6)));   // left for a later run
    } else {
      // The call has to return true even though the manager is destroyed before it returns, so
      // nothing after the callback may use its members.
      EXPECT_TRUE(mine->LoadLevelPack(5));  // released inside, by the download's callback
      EXPECT_FALSE(VersionManager::HasInstance());
      // Gives a merge that had been queued after all the frames it would need to report or to
      // delete its file.
      Frames(5);
      EXPECT_EQ(LuaString("table.concat(rel_calls, ' ')"), "1");
      EXPECT_TRUE(PathTool::IsFileExsit(local_copy(5)));  // no merge was started
    }
  }
}

}  // namespace
