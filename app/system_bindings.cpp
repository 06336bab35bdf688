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
#include "engine/script/lua_binding.h"
#include "update/flow/lua_version_manager.h"

namespace {

using app::TimerQuest;
using engine::LuaBinding;
using engine::LuaClassBinder;
using engine::LuaFunctionArg;

void registerTimerQuest(lua_State* L) {
  LuaClassBinder<TimerQuest>(L, "system", "TimerQuest", "TimerQuest", "",
                             engine::LuaCollect::kDeleteAndLog)
      .constructor()
      .memberCountLine()
      .method("AddPeriodQuest", &TimerQuest::AddPeriodQuest)
      // Replaced by the hand-written form below when register_all_system_manual runs; kept so
      // the generated group is complete on its own.
      .method("AddDelayQuest", &TimerQuest::AddDelayQuest)
      .method("CancelQuest", &TimerQuest::CancelQuest)
      .method("Stop", &TimerQuest::Stop)
      .method("Update", &TimerQuest::Update);
}

// The hand-written forms take script functions; they report a bad self with tolua++'s
// "#ferror ..." form and only log a wrong count.
void registerTimerQuestManual(lua_State* L) {
  LuaClassBinder<TimerQuest>::extendGlobal(L, "system", "TimerQuest")
      .method("AddDelayQuest", [](TimerQuest* tq, LuaFunctionArg f,
                                  double delay) { return tq->AddDelayQuest(f.handle, delay); })
      .handWritten()
      .logWrongCount()
      .method("AddRunTimesQuest",
              [](TimerQuest* tq, LuaFunctionArg f, double interval, unsigned times) {
                return tq->AddRunTimesQuest(f.handle, interval, times);
              })
      .handWritten()
      .logWrongCount();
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
  registerTimerQuestManual(L);
  // VersionManager's hand-written additions (GetLevelDiffPack, SubmitLog, getDiffArray,
  // SetUpdateCallBack, GetVersionInfo) go here, after TimerQuest's.
  update::RegisterVersionManagerManual(L);
  return 1;
}
