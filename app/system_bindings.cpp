// The system group's script bindings: the generated forms (register_all_system) and the
// hand-written additions (register_all_system_manual), built on engine/script/lua_binding.h.
//
// Script shape of TimerQuest (type name "TimerQuest", no base, in the global table):
//   TimerQuest:new()                          a service the collector deletes
//   tq:AddPeriodQuest(handler, period, dur)   handler: an integer function handle -> id
//   tq:AddDelayQuest(func, delay)             hand-written: a function -> id
//   tq:AddRunTimesQuest(func, interval, n)    hand-written: a function -> id
//   tq:CancelQuest(id)
//   tq:Update(now, unused)
//   tq:Stop()
// Generated forms raise "ferror in function '<binding>'." for a call on anything but a
// TimerQuest, and log the wrong-count line then raise it for a count no form accepts. The two
// hand-written forms report a bad self with tolua++'s "#ferror ..." form and only log a wrong
// count. An argument that does not convert ends any call without results and creates nothing.
//
// Main thread only.
#include "app/system_bindings.h"

#include "app/timer_quest.h"
#include "engine/base/log.h"
#include "engine/script/lua_binding.h"
#include "update/flow/lua_version_manager.h"

namespace {

using engine::LuaBinding;

engine::LuaClassCheck g_timer_quest_check("TimerQuest");

// The wrong-count line of the member bindings, logged by the hand-written forms that do not
// raise.
void logWrongCount(const char* function, int given, int expected) {
  engine::log("%s has wrong number of arguments: %d, was expecting %d \n", function, given,
              expected);
}

// [-0, +0, -] A function handle for the function at `index`, made only once every other
// argument has converted, so a refused call leaves no handle behind. 0 when not a function.
int referenceFunctionArg(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TFUNCTION) return 0;
  return LuaBinding::referenceFunction(L, index);
}

// ---- generated forms ----

int lua_system_TimerQuest_new(lua_State* L) {
  static const char* const kBinding = "lua_system_TimerQuest_new";
  LuaBinding::checkClassTable(L, g_timer_quest_check, kBinding);
  const int argc = engine::LuaBinding::argCount(L);
  if (argc == 0) {
    return LuaBinding::protect(L, kBinding, [&] {
      LuaBinding::pushOwned(L, new app::TimerQuest(), "TimerQuest");
      return 1;
    });
  }
  return LuaBinding::wrongMemberArgs(L, "new", argc, 0, kBinding);
}

int lua_system_TimerQuest_AddPeriodQuest(lua_State* L) {
  static const char* const kBinding = "lua_system_TimerQuest_AddPeriodQuest";
  auto* cobj = LuaBinding::checkSelf<app::TimerQuest>(L, g_timer_quest_check, kBinding);
  const int argc = engine::LuaBinding::argCount(L);
  if (argc == 3) {
    int handler = 0;
    double period = 0, duration = 0;
    if (!engine::luaval_to_int32(L, 2, &handler, "AddPeriodQuest")) return 0;
    if (!engine::luaval_to_number(L, 3, &period, "AddPeriodQuest")) return 0;
    if (!engine::luaval_to_number(L, 4, &duration, "AddPeriodQuest")) return 0;
    lua_pushnumber(L, cobj->AddPeriodQuest(handler, period, duration));
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "AddPeriodQuest", argc, 3, kBinding);
}

// Replaced by the hand-written form below when register_all_system_manual runs; kept so the
// generated group is complete on its own.
int lua_system_TimerQuest_AddDelayQuest(lua_State* L) {
  static const char* const kBinding = "lua_system_TimerQuest_AddDelayQuest";
  auto* cobj = LuaBinding::checkSelf<app::TimerQuest>(L, g_timer_quest_check, kBinding);
  const int argc = engine::LuaBinding::argCount(L);
  if (argc == 2) {
    int handler = 0;
    double delay = 0;
    if (!engine::luaval_to_int32(L, 2, &handler, "AddDelayQuest")) return 0;
    if (!engine::luaval_to_number(L, 3, &delay, "AddDelayQuest")) return 0;
    lua_pushnumber(L, cobj->AddDelayQuest(handler, delay));
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "AddDelayQuest", argc, 2, kBinding);
}

int lua_system_TimerQuest_CancelQuest(lua_State* L) {
  static const char* const kBinding = "lua_system_TimerQuest_CancelQuest";
  auto* cobj = LuaBinding::checkSelf<app::TimerQuest>(L, g_timer_quest_check, kBinding);
  const int argc = engine::LuaBinding::argCount(L);
  if (argc == 1) {
    unsigned id = 0;
    if (!engine::luaval_to_uint32(L, 2, &id, "CancelQuest")) return 0;
    cobj->CancelQuest(id);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "CancelQuest", argc, 1, kBinding);
}

int lua_system_TimerQuest_Update(lua_State* L) {
  static const char* const kBinding = "lua_system_TimerQuest_Update";
  auto* cobj = LuaBinding::checkSelf<app::TimerQuest>(L, g_timer_quest_check, kBinding);
  const int argc = engine::LuaBinding::argCount(L);
  if (argc == 2) {
    double now = 0, unused = 0;
    if (!engine::luaval_to_number(L, 2, &now, "Update")) return 0;
    if (!engine::luaval_to_number(L, 3, &unused, "Update")) return 0;
    cobj->Update(now, unused);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "Update", argc, 2, kBinding);
}

int lua_system_TimerQuest_Stop(lua_State* L) {
  static const char* const kBinding = "lua_system_TimerQuest_Stop";
  auto* cobj = LuaBinding::checkSelf<app::TimerQuest>(L, g_timer_quest_check, kBinding);
  const int argc = engine::LuaBinding::argCount(L);
  if (argc == 0) {
    cobj->Stop();
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "Stop", argc, 0, kBinding);
}

// ---- hand-written forms ----

int lua_system_TimerQuest_AddDelayQuest_manual(lua_State* L) {
  static const char* const kBinding = "lua_system_TimerQuest_AddDelayQuest";
  auto* cobj = LuaBinding::checkSelfManual<app::TimerQuest>(L, g_timer_quest_check, kBinding);
  const int argc = engine::LuaBinding::argCount(L);
  if (argc != 2) {
    logWrongCount("AddDelayQuest", argc, 2);
    return 0;
  }
  double delay = 0;
  if (!engine::luaval_to_number(L, 3, &delay, "AddDelayQuest")) return 0;
  const int handler = referenceFunctionArg(L, 2);
  if (handler == 0) return 0;
  lua_pushnumber(L, cobj->AddDelayQuest(handler, delay));
  return 1;
}

int lua_system_TimerQuest_AddRunTimesQuest(lua_State* L) {
  static const char* const kBinding = "lua_system_TimerQuest_AddRunTimesQuest";
  auto* cobj = LuaBinding::checkSelfManual<app::TimerQuest>(L, g_timer_quest_check, kBinding);
  const int argc = engine::LuaBinding::argCount(L);
  if (argc != 3) {
    logWrongCount("AddRunTimesQuest", argc, 3);
    return 0;
  }
  double interval = 0;
  unsigned times = 0;
  if (!engine::luaval_to_number(L, 3, &interval, "AddRunTimesQuest")) return 0;
  if (!engine::luaval_to_uint32(L, 4, &times, "AddRunTimesQuest")) return 0;
  const int handler = referenceFunctionArg(L, 2);
  if (handler == 0) return 0;
  lua_pushnumber(L, cobj->AddRunTimesQuest(handler, interval, times));
  return 1;
}

void registerTimerQuest(lua_State* L) {
  LuaBinding::registerClass<app::TimerQuest>(L, "TimerQuest", "TimerQuest", "",
                                             engine::LuaCollect::kDeleteAndLog);
  LuaBinding::beginClass(L, "TimerQuest");
  LuaBinding::addFunction(L, "new", lua_system_TimerQuest_new);
  LuaBinding::addFunction(L, "AddPeriodQuest", lua_system_TimerQuest_AddPeriodQuest);
  LuaBinding::addFunction(L, "AddDelayQuest", lua_system_TimerQuest_AddDelayQuest);
  LuaBinding::addFunction(L, "CancelQuest", lua_system_TimerQuest_CancelQuest);
  LuaBinding::addFunction(L, "Stop", lua_system_TimerQuest_Stop);
  LuaBinding::addFunction(L, "Update", lua_system_TimerQuest_Update);
  LuaBinding::endClass(L);
}

}  // namespace

int register_all_system(lua_State* L) {
  LuaBinding::openGlobalModule(L);
  registerTimerQuest(L);
  // VersionManager (update flow) registers here, after TimerQuest.
  update::RegisterVersionManager(L);
  LuaBinding::closeGlobalModule(L);
  return 1;
}

int register_all_system_manual(lua_State* L) {
  LuaBinding::addToGlobalClass(L, "TimerQuest",
                               {{"AddDelayQuest", lua_system_TimerQuest_AddDelayQuest_manual},
                                {"AddRunTimesQuest", lua_system_TimerQuest_AddRunTimesQuest}});
  // VersionManager's hand-written additions (GetLevelDiffPack, SubmitLog, getDiffArray,
  // SetUpdateCallBack, GetVersionInfo) go here, after TimerQuest's.
  update::RegisterVersionManagerManual(L);
  return 1;
}
