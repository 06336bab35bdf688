#include "app/system_bindings.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "engine/script/script_engine.h"
#include "tests/support/log_capture.h"

namespace {

// A fresh script state with the system group and its hand-written additions, as start-up
// registers them.
class SystemBindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::ScriptEngine::destroyInstance();
    script_ = engine::ScriptEngine::getInstance();
    L_ = script_->getLuaState();
    register_all_system(L_);
    register_all_system_manual(L_);
  }
  void TearDown() override {
    testing::internal::CaptureStdout();  // the finaliser lines of what the scripts left
    engine::ScriptEngine::destroyInstance();
    testing::internal::GetCapturedStdout();
  }

  // Runs a chunk in a protected call. Returns "" on success, else the error message.
  std::string run(const std::string& code) {
    const int top = lua_gettop(L_);
    std::string error;
    if (luaL_loadstring(L_, code.c_str()) != 0 || lua_pcall(L_, 0, 0, 0) != 0)
      error = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "(no message)";
    lua_settop(L_, top);
    return error;
  }

  // The error of run() without the "<chunk>:<line>: " position Lua puts in front of it.
  std::string fails(const std::string& code) {
    const std::string error = run(code);
    const std::string::size_type at = error.find("]:1: ");
    return at == std::string::npos ? error : error.substr(at + 5);
  }

  // The value of a global expression as text.
  std::string eval(const std::string& expr) {
    const int top = lua_gettop(L_);
    const std::string code = "return tostring(" + expr + ")";
    std::string out = "<error>";
    if (luaL_loadstring(L_, code.c_str()) == 0 && lua_pcall(L_, 0, 1, 0) == 0)
      out = lua_tostring(L_, -1);
    lua_settop(L_, top);
    return out;
  }

  engine::ScriptEngine* script_ = nullptr;
  lua_State* L_ = nullptr;
};

TEST_F(SystemBindingsTest, ScriptDrivesTheServiceThroughEveryOperation) {
  // AddPeriodQuest takes an integer handle made beforehand.
  ASSERT_EQ(run("function period_fn() log[#log + 1] = 'period' end"), "");
  lua_getglobal(L_, "period_fn");
  const int handle = script_->referenceFunction(L_, lua_gettop(L_));
  lua_pop(L_, 1);
  lua_pushinteger(L_, handle);
  lua_setglobal(L_, "period_handle");

  ASSERT_EQ(run(R"(
    log = {}
    tq = TimerQuest:new()
    ids = {}
    ids[1] = tq:AddDelayQuest(function() log[#log + 1] = 'delay' end, 2)
    ids[2] = tq:AddRunTimesQuest(function() log[#log + 1] = 'times' end, 1, 3)
    ids[3] = tq:AddPeriodQuest(period_handle, 1.5, -1)
    ids[4] = tq:AddDelayQuest(function() log[#log + 1] = 'cancelled' end, 1)
    tq:CancelQuest(ids[4])
    for step = 1, 8 do
      log[#log + 1] = '@' .. step * 0.5
      tq:Update(step * 0.5, 0)
    end
    tq:Stop()
    tq:Update(100, 0)
  )"),
            "");
  EXPECT_EQ(eval("type(ids[1])"), "number");
  EXPECT_EQ(eval("table.concat(ids, ',')"), "1,2,3,4");
  // At exactly a shared key only the newest entry is due (at 1 the cancelled quest, at 2 and 3
  // the rescheduled run-times quest); the others follow one update later.
  EXPECT_EQ(eval("table.concat(log, ' ')"),
            "@0.5 @1 @1.5 times period @2 times @2.5 delay @3 times @3.5 period @4");
}

TEST_F(SystemBindingsTest, WrongArgumentCountsLogTheLineAndRaiseForGeneratedForms) {
  struct Case {
    const char* call;
    const char* line;
    const char* error;  // "" when the form only logs
  };
  const Case cases[] = {
      {"tq:Update(1)", "Update has wrong number of arguments: 1, was expecting 2 \n",
       "ferror in function 'lua_system_TimerQuest_Update'."},
      {"tq:Update(1, 2, 3)", "Update has wrong number of arguments: 3, was expecting 2 \n",
       "ferror in function 'lua_system_TimerQuest_Update'."},
      {"tq:CancelQuest()", "CancelQuest has wrong number of arguments: 0, was expecting 1 \n",
       "ferror in function 'lua_system_TimerQuest_CancelQuest'."},
      {"tq:Stop(1)", "Stop has wrong number of arguments: 1, was expecting 0 \n",
       "ferror in function 'lua_system_TimerQuest_Stop'."},
      {"tq:AddPeriodQuest(1, 2)",
       "AddPeriodQuest has wrong number of arguments: 2, was expecting 3 \n",
       "ferror in function 'lua_system_TimerQuest_AddPeriodQuest'."},
      {"TimerQuest:new(1)", "new has wrong number of arguments: 1, was expecting 0 \n",
       "ferror in function 'lua_system_TimerQuest_new'."},
      {"tq:AddDelayQuest(function() end)",
       "AddDelayQuest has wrong number of arguments: 1, was expecting 2 \n", ""},
      {"tq:AddDelayQuest(function() end, 1, 2)",
       "AddDelayQuest has wrong number of arguments: 3, was expecting 2 \n", ""},
      {"tq:AddRunTimesQuest(function() end, 1)",
       "AddRunTimesQuest has wrong number of arguments: 2, was expecting 3 \n", ""},
  };
  ASSERT_EQ(run("tq = TimerQuest:new()"), "");
  for (const Case& c : cases) {
    testsupport::LogCapture log;
    EXPECT_EQ(fails(std::string("result = ") + c.call), c.error) << c.call;
    EXPECT_TRUE(log.contains(c.line)) << c.call;
    if (!*c.error) {
      EXPECT_EQ(eval("result"), "nil") << c.call;
    }
  }
  // None of them made a quest: the next one gets id 1.
  EXPECT_EQ(run("next_id = tq:AddDelayQuest(function() end, 1)"), "");
  EXPECT_EQ(eval("next_id"), "1");
}

TEST_F(SystemBindingsTest, CallsOnAnythingButATimerQuestRaise) {
  ASSERT_EQ(run("tq = TimerQuest:new()"), "");
  EXPECT_EQ(fails("TimerQuest.Update({}, 1, 2)"),
            "ferror in function 'lua_system_TimerQuest_Update'.");
  EXPECT_EQ(fails("TimerQuest.Stop(5)"), "ferror in function 'lua_system_TimerQuest_Stop'.");
  EXPECT_EQ(fails("TimerQuest.new(tq)"), "ferror in function 'lua_system_TimerQuest_new'.");
  // The hand-written forms raise tolua++'s "#ferror" form, which names the offending argument.
  EXPECT_EQ(fails("TimerQuest.AddDelayQuest('x', function() end, 1)"),
            "error in function 'lua_system_TimerQuest_AddDelayQuest'.\n"
            "     argument #1 is 'string'; 'TimerQuest' expected.\n");
  EXPECT_EQ(fails("TimerQuest.AddRunTimesQuest({}, function() end, 1, 1)"),
            "error in function 'lua_system_TimerQuest_AddRunTimesQuest'.\n"
            "     argument #1 is 'table'; 'TimerQuest' expected.\n");
}

TEST_F(SystemBindingsTest, ArgumentsThatDoNotConvertReturnNothingAndCreateNothing) {
  ASSERT_EQ(run("tq = TimerQuest:new(); f = function() end"), "");
  const char* calls[] = {
      "tq:AddDelayQuest('not a function', 1)",
      "tq:AddDelayQuest(f, 'soon')",
      "tq:AddRunTimesQuest(f, {}, 3)",
      "tq:AddRunTimesQuest(f, 1, 'many')",
      "tq:AddRunTimesQuest(1, 1, 1)",
      "tq:AddPeriodQuest(f, 1, 1)",
      "tq:AddPeriodQuest(1, 'x', 1)",
      "tq:CancelQuest('one')",
      "tq:Update('now', 0)",
      "tq:Update(1, nil)",
  };
  for (const char* call : calls) {
    testsupport::LogCapture log;
    EXPECT_EQ(run(std::string("result = ") + call), "") << call;
    EXPECT_EQ(eval("result"), "nil") << call;
    EXPECT_TRUE(log.lines().empty()) << call;
  }
  EXPECT_EQ(run("next_id = tq:AddDelayQuest(f, 1)"), "");
  EXPECT_EQ(eval("next_id"), "1");
}

TEST_F(SystemBindingsTest, CollectingTheServiceDestroysItAndItsQuests) {
  ASSERT_EQ(run(R"(
    tq = TimerQuest:new()
    tq:AddPeriodQuest(0, 1, -1)
    held = function() end
    tq:AddDelayQuest(held, 5)
  )"),
            "");
  testing::internal::CaptureStdout();
  ASSERT_EQ(run("tq = nil; collectgarbage(); collectgarbage()"), "");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("luabindings: finalizing LUA object (TimerQuest)"), std::string::npos) << out;
  // The quest's handle (the first one this fresh state made) went with it.
  script_->pushFunctionByHandle(1);
  EXPECT_TRUE(lua_isnil(L_, -1));
  lua_pop(L_, 1);
}

TEST_F(SystemBindingsTest, CollectorCalledWithTheWrongArgumentsRaises) {
  ASSERT_EQ(run("tq = TimerQuest:new(); collect = getmetatable(tq)['.collector']"), "");
  ASSERT_EQ(eval("type(collect)"), "function");
  EXPECT_EQ(fails("collect(5)"),
            "error in function 'delete'.\n     argument #1 is 'number'; 'TimerQuest' expected.\n");
  EXPECT_EQ(fails("collect(tq, 1)").rfind("error in function 'delete'.\n", 0), 0u);
}

TEST_F(SystemBindingsTest, ServiceDroppedByItsOwnCallbackSurvivesTheUpdate) {
  // The callback drops the last script reference and collects: the object that Update runs
  // on must stay alive until Update returns, and the quest after it still runs.
  testing::internal::CaptureStdout();
  const std::string error = run(R"(
    tq = TimerQuest:new()
    tq:AddDelayQuest(function() second = true end, 1)
    tq:AddDelayQuest(function() tq = nil; collectgarbage(); collectgarbage() end, 0.5)
    tq:Update(2, 0)
    collectgarbage(); collectgarbage()
  )");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, "");
  EXPECT_EQ(eval("second"), "true");
  EXPECT_NE(out.find("luabindings: finalizing LUA object (TimerQuest)"), std::string::npos);
}

TEST_F(SystemBindingsTest, HandWrittenAdditionsReplaceTheGeneratedDelayForm) {
  // The generated AddDelayQuest took an integer handle; the hand-written one takes a function.
  ASSERT_EQ(run("tq = TimerQuest:new(); id = tq:AddDelayQuest(7, 1)"), "");
  EXPECT_EQ(eval("id"), "nil");
  ASSERT_EQ(run("id = tq:AddDelayQuest(function() fired = true end, 1); tq:Update(1, 0)"), "");
  EXPECT_EQ(eval("id"), "1");
  EXPECT_EQ(eval("fired"), "true");
}

TEST(SystemBindingsManual, WithoutTheClassTableAddsNothing) {
  engine::ScriptEngine::destroyInstance();
  lua_State* L = engine::ScriptEngine::getInstance()->getLuaState();
  register_all_system_manual(L);
  lua_getglobal(L, "TimerQuest");
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  engine::ScriptEngine::destroyInstance();
}

}  // namespace
