// The script surface of VersionManager: what a wrong call does, for the generated forms and the
// hand-written additions.
#include <gtest/gtest.h>

#include <string>

#include "tests/update/flow/version_manager_fixture.h"

namespace {

using namespace flowtest;

class LuaVersionManagerTest : public VersionManagerTest {
 protected:
  void SetUp() override {
    VersionManagerTest::SetUp();
    lua_State* L = script()->getLuaState();
    engine::LuaBinding::openGlobalModule(L);
    update::RegisterVersionManager(L);
    engine::LuaBinding::closeGlobalModule(L);
    update::RegisterVersionManagerManual(L);
  }
  // Runs `call` protected; the error text (empty when none) and the first result.
  void Call(const std::string& call, std::string* error, std::string* result) {
    ASSERT_EQ(script()->executeString(("local ok, r = pcall(function() return " + call +
                                       " end) vm_err = ok and '' or tostring(r) "
                                       "vm_res = ok and tostring(r) or ''")
                                          .c_str()),
              0);
    *error = LuaString("vm_err");
    *result = LuaString("vm_res");
  }
};

TEST_F(LuaVersionManagerTest, WrongCallsRaiseOrLogAsTheirFormSays) {
  struct Case {
    const char* call;
    const char* error;   // fragment of the raised error; "" when the call must not raise
    const char* logged;  // fragment of a log line; "" for none expected
    const char* result;  // first result when the call does not raise
  };
  const Case cases[] = {
      // Generated member forms: a bad self raises, a wrong count logs and raises.
      {"VersionManager.InitDB({})", "ferror in function 'lua_system_VersionManager_InitDB'.", "",
       ""},
      {"VersionManager:getInstance():InitDB(1)",
       "ferror in function 'lua_system_VersionManager_InitDB'.",
       "InitDB has wrong number of arguments: 1, was expecting 0", ""},
      {"VersionManager:getInstance():LoadNewAppPatch()",
       "ferror in function 'lua_system_VersionManager_LoadNewAppPatch'.",
       "LoadNewAppPatch has wrong number of arguments: 0, was expecting 1", ""},
      // An argument that does not convert ends the call without results.
      {"VersionManager:getInstance():LoadNextDiffPatch({})", "", "", "nil"},
      // Static forms: the class table, then the count.
      {"VersionManager.getInstance(1)",
       "ferror in function 'lua_system_VersionManager_getInstance'.", "", ""},
      {"VersionManager:getInstance(1)",
       "ferror in function 'lua_system_VersionManager_getInstance'.",
       "getInstance has wrong number of arguments: 1, was expecting 0", ""},
      // Hand-written additions: tolua++'s form for a bad self; a wrong count is only logged.
      {"VersionManager.getDiffArray({})", "in function 'lua_system_VersionManager_getDiffArray'",
       "", ""},
      {"VersionManager:getInstance():getDiffArray(1)", "",
       "getDiffArray has wrong number of arguments: 1, was expecting 0", "nil"},
      {"VersionManager:getInstance():SetUpdateCallBack()", "",
       "SetUpdateCallBack has wrong number of arguments: 0, was expecting 1", "nil"},
      {"VersionManager:getInstance():GetVersionInfo('http://127.0.0.1:1/v.xml')", "",
       "GetVersionInfo has wrong number of arguments: 1, was expecting 2", "nil"},
      {"VersionManager:getInstance():SubmitLog('text', {'a', 'b'})", "", "", "nil"},
      {"select(2, VersionManager:getInstance():GetLevelDiffPack(0, 0))[1]", "", "", "nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    testsupport::LogCapture log;
    std::string error, result;
    Call(c.call, &error, &result);
    if (*c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(result, c.result);
    }
    if (*c.logged) {
      EXPECT_TRUE(log.mentions(c.logged));
    }
  }
}

TEST_F(LuaVersionManagerTest, GetVersionInfoTakesAFunctionAndAUrlAndIgnoresAnythingElse) {
  testsupport::writeFile(root_.file("pack_version.xml"), VersionXml(1, 7, ""));
  vm_->InitLocalFiles();
  testsupport::writeFile(server_root_->file("v_lua.xml"),
                         VersionXml(2, 7, PackXml(2, "2", "X", 10)));
  const std::string url = server_->url("/v_lua.xml");
  testsupport::LogCapture log;
  // A number where the function goes: nothing is fetched.
  ASSERT_EQ(script()->executeString(
                ("VersionManager:getInstance():GetVersionInfo(5, '" + url + "')").c_str()),
            0);
  Frames(20);
  EXPECT_FALSE(log.mentions("Load Remote Version File"));
  ASSERT_EQ(script()->executeString(("lua_info = nil VersionManager:getInstance():GetVersionInfo("
                                     "function(...) lua_info = select('#', ...) .. ':' .. "
                                     "table.concat({...}, ',', 1, 4) end, '" +
                                     url + "')")
                                        .c_str()),
            0);
  ASSERT_TRUE(PumpUntil([&] { return LuaString("lua_info") != "nil"; }));
  // result, packs, local max, remote max, ... nine values in all.
  EXPECT_EQ(LuaString("lua_info"), "9:1,1,1,2");
}

}  // namespace
