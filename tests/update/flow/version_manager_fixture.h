// The fixture of the in-process VersionManager suites: a real resource service (started, pumped
// by hand), writable and asset directories of their own, one nginx for the suite, and a script
// update callback that records every finishing step as "code,ok,finished" and counts progress
// calls.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/application.h"
#include "engine/platform/file_utils.h"
#include "engine/script/lua_binding.h"
#include "engine/script/script_engine.h"
#include "resource/res_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "update/db_file_info.h"
#include "update/flow/lua_version_manager.h"
#include "update/flow/patch_db_load_progress_listner.h"
#include "update/flow/version_manager.h"
#include "update/packs_db.h"
#include "update/path_tool.h"
#include "update/sqlite3_tool.h"

namespace flowtest {

using update::PathTool;
using update::VersionManager;

// The smallest concrete application. Tests need one because start-up compares the application's
// version code with the code stored in the local version file.
class TestApp : public engine::Application {
 public:
  bool applicationDidFinishLaunching() override { return true; }
};

// The install handler is a plain function with no state of its own, so it records into this
// process-wide list. The fixture clears the list for each test.
inline std::vector<std::string>& Installed() {
  static std::vector<std::string> paths;
  return paths;
}
inline void RecordInstall(const std::string& path) { Installed().push_back(path); }

// Writes one row per file, keyed by the three hashes of its name, all rows carrying the same
// version. The ASSERTs return from this function alone, so the calling test goes on after a
// failure here.
inline void MakeDb(const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& files, int version = 1) {
  sqlite3* db = update::Sqlite3Tool::OpenOrCreateDb(path);
  ASSERT_NE(db, nullptr) << path;
  for (const auto& f : files) {
    update::DbFileInfo info;
    const update::PathHashInfo hash = PathTool::GetPathHashInfo(f.first.c_str());
    info.hash0 = hash.hash0;
    info.hash1 = hash.hash1;
    info.hash2 = hash.hash2;
    info.version = version;
    info.file_name = f.first;
    ASSERT_TRUE(update::Sqlite3Tool::ReplaceFileInfoToDb(
        db, info, f.second.data(), static_cast<unsigned>(f.second.size()), true, true));
  }
  // Callers take the size and MD5 of the file straight afterwards, so the connection has to be
  // closed by then.
  update::Sqlite3Tool::CloseDb(db);
}

// n bytes that do not compress, the same for the same seed.
inline std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

// `packs` lands inside the pack list as elements, while `extra` becomes attributes of the PackFile
// tag. Tests that need other sections insert them before the closing PackFile tag.
inline std::string VersionXml(int max_version, int app_code, const std::string& packs,
                              const std::string& extra = "") {
  return "<?xml version=\"1.0\"?><PackFile max_version=\"" + std::to_string(max_version) +
         "\" app_version_code=\"" + std::to_string(app_code) + "\" app_version=\"1.0\" " + extra +
         "><PackInfoList>" + packs + "</PackInfoList></PackFile>";
}

inline std::string PackXml(int version, const std::string& sub_dir, const std::string& md5,
                           long size) {
  return "<PackInfo version=\"" + std::to_string(version) + "\" sub_dir=\"" + sub_dir +
         "\" md5=\"" + md5 + "\" size=\"" + std::to_string(size) + "\"/>";
}

class VersionManagerTest : public ::testing::Test {
 protected:
  // The directory comes first because nginx serves it. Both last for the whole suite, so files
  // that one test puts on the server are still there for the next.
  static void SetUpTestSuite() {
    server_root_ = new testsupport::TempDir();
    server_ = new testsupport::NginxServer(server_root_->path());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete server_root_;
  }

  VersionManagerTest() {
    // Test documents use 7 as app_version_code to mean "this application"; 5 stands for another
    // installed one and 9 for a newer one.
    app_.setAppVersionCode(7);
    engine::Application::setInstallHandler(&RecordInstall);
    Installed().clear();
    files()->setWritablePath(root_.path());
    // The download directory, as InitDB leaves it.
    PathTool::CreateDirectoryInDisk(root_.file("patchs"));
    files()->setDefaultResourceRootPath(assets_.path());
    service_ = new resource::ResService();
    service_->Start();
    service_->SetRemoteUrlPath(server_->url("/").c_str());
    vm_ = new VersionManager();
    // Retries as in the field, with waits short enough for a test.
    vm_->SetRetryPolicy(3, 0.01, 0.05);
    // A successful, unfinished call counts as progress. Anything else is recorded as text, so a
    // failed step shows up as "1,false,false" although it is not finished. vm_info keeps the first
    // five arguments, joined by bars.
    script()->executeString(
        "vm_calls = {} vm_progress = 0 "
        "function vm_callback(code, ok, fin, prog, speed) "
        "  if ok and not fin then vm_progress = vm_progress + 1 "
        "  else vm_calls[#vm_calls + 1] = code .. ',' .. tostring(ok) .. ',' .. tostring(fin) end "
        "end "
        "vm_info = nil "
        "function vm_version_info(...) vm_info = table.concat({...}, '|', 1, 5) end");
    vm_->SetUpdateCallBack(Handle("vm_callback"));
  }
  // Teardown reverses construction: the manager goes before the service it works with. The install
  // handler and the database switch are process-wide and would otherwise carry over into the next
  // test.
  ~VersionManagerTest() override {
    vm_->release();
    service_->Stop();
    service_->release();
    engine::Application::setInstallHandler(nullptr);
    files()->setUseDB(false);
  }
  // Checked here and not in the constructor, because a fatal gtest assertion returns from its
  // function and cannot be used in a constructor.
  void SetUp() override { ASSERT_TRUE(server_->running()) << server_->error(); }

  static engine::FileUtils* files() { return engine::FileUtils::getInstance(); }
  static engine::ScriptEngine* script() { return engine::ScriptEngine::getInstance(); }
  int Handle(const char* global) {
    lua_State* L = script()->getLuaState();
    lua_getglobal(L, global);
    const int handle = script()->referenceFunction(L, -1);
    lua_pop(L, 1);
    return handle;
  }
  // Passes the value through the global vm_tmp, so the expression must evaluate without an error.
  // Nil comes back as the text "nil", which the waiting loops compare with. The text is copied
  // before the pop, while Lua still holds it on the stack.
  std::string LuaString(const std::string& expression) {
    script()->executeString(("vm_tmp = tostring(" + expression + ")").c_str());
    lua_State* L = script()->getLuaState();
    lua_getglobal(L, "vm_tmp");
    std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return s;
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    const int n = std::atoi(LuaString("#vm_calls").c_str());
    for (int i = 1; i <= n; ++i) out.push_back(LuaString("vm_calls[" + std::to_string(i) + "]"));
    return out;
  }
  // The condition is tested before the first frame, so a step that has already finished needs no
  // pumping. The short sleep gives the worker and nginx time to get on between frames.
  bool PumpUntil(const std::function<bool()>& done, int max_ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      service_->update(0.016f);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) service_->update(0.016f);
  }
  // Returns once at least n calls are there; tests then compare the whole list, so that a surplus
  // call is noticed.
  bool WaitCalls(std::size_t n) {
    return PumpUntil([&] { return Calls().size() >= n; });
  }
  // Fetches a remote version document served at `name` and waits for the comparison.
  void FetchRemote(const std::string& name, const std::string& xml) {
    testsupport::writeFile(server_root_->file(name), xml);
    // Nil marks "no answer yet". Without the reset, a second fetch in one test would take the
    // first answer for its own and return at once.
    script()->executeString("vm_info = nil");
    vm_->GetVersionInfo(Handle("vm_version_info"), server_->url("/" + name));
    ASSERT_TRUE(PumpUntil([&] { return LuaString("vm_info") != "nil"; }));
  }

  TestApp app_;
  // Members are destroyed after the destructor body, so both directories outlive the manager and
  // the service that use them.
  testsupport::TempDir root_;
  testsupport::TempDir assets_;
  resource::ResService* service_ = nullptr;
  VersionManager* vm_ = nullptr;
  static inline testsupport::TempDir* server_root_ = nullptr;
  static inline testsupport::NginxServer* server_ = nullptr;
};

}  // namespace flowtest
