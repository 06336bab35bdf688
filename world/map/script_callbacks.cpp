/*
 * Carries the map's area-of-interest and terrain load events into script functions. An event that
 * finds its handle and the script engine present pushes its arguments in parameter order, then
 * runs the function with the count of what was pushed. Both classes end through Free(), which
 * gives their handles back and deletes the object, so nothing may use it afterwards.
 */
#include "world/map/script_callbacks.h"

#include "engine/script/script_engine.h"
#include "world/map/map_instance.h"

namespace world {

namespace {

void releaseHandle(int handle) {
  if (handle && engine::ScriptEngine::hasInstance())
    engine::ScriptEngine::getInstance()->releaseFunctionHandle(handle);
}

}  // namespace

void LuaTerrianObjectAOICallBack::call(int handle, std::int32_t first, std::int32_t second) {
  // Checked before the first push, so that no argument is pushed for a call that will not run.
  if (!handle || !engine::ScriptEngine::hasInstance()) return;
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  script->pushNumber(first);
  script->pushNumber(second);
  script->executeFunctionByHandle(handle, 2);
}

void LuaTerrianObjectAOICallBack::Free() {
  releaseHandle(enter_);
  releaseHandle(leave_);
  releaseHandle(zone_enter_);
  releaseHandle(zone_leave_);
  delete this;
}

ScriptTerrianLoadCallBack::ScriptTerrianLoadCallBack(MapInstance* map, int finish, int progress)
    : map_(map), finish_(finish), progress_(progress) {}

ScriptTerrianLoadCallBack::~ScriptTerrianLoadCallBack() {
  releaseHandle(finish_);
  releaseHandle(progress_);
}

void ScriptTerrianLoadCallBack::LoadTerrianFinish() {
  // The script's function runs before the map's own handling, and the map is told even when no
  // function was given.
  if (finish_ && engine::ScriptEngine::hasInstance())
    engine::ScriptEngine::getInstance()->executeFunctionByHandle(finish_, 0);
  if (map_) map_->OnLoadedTerrainData();
}

void ScriptTerrianLoadCallBack::LoadTerrianProgress(int done, int total, float fraction) {
  if (!progress_ || !engine::ScriptEngine::hasInstance()) return;
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  script->pushNumber(done);
  script->pushNumber(total);
  script->pushNumber(fraction);
  script->executeFunctionByHandle(progress_, 3);
}

void ScriptTerrianLoadCallBack::Free() { delete this; }

}  // namespace world
