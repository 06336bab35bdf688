// Script bindings of VersionManager (system group: type name "VersionManager", base
// "engine.Ref", in the global table).
//
// Generated forms ("lua_system_VersionManager_<name>"; a bad self raises "ferror in function
// '<binding>'.", a wrong count logs the wrong-count line and raises it, an argument that does
// not convert ends the call without results):
//   new, getInstance, releaseInstance, InitLocalFiles, InitDB, CheckDBFinished(ok),
//   LoadNextDiffPatch(position), LoadPatchDBFinished(index, path, data, length, ok),
//   PatchDBFile(index, path), PatchDBFinished(ok), LoadNewAppPatch(text), LoadLevelPack(level),
//   CreateTempDB(path, data, length), GetVersionInfo(handle, url)
// Hand-written additions (tolua++'s "#ferror ..." form for a bad self; a wrong count is only
// logged):
//   GetLevelDiffPack(a, b) -> level, {level, size, ...}; SubmitLog(text, table);
//   getDiffArray() -> {size, ...}; SetUpdateCallBack(function); GetVersionInfo(function, url)
// An object made with `new` belongs to the script: collecting it prints
// "luabindings: finalizing LUA object (VersionManager)" and destroys it.
#pragma once

extern "C" {
#include <lua.h>
}

namespace update {

// With the global module open (inside register_all_system, after TimerQuest).
void RegisterVersionManager(lua_State* L);
// Inside register_all_system_manual.
void RegisterVersionManagerManual(lua_State* L);

}  // namespace update
