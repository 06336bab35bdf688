#include "update/flow/lua_version_manager.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/script/lua_binding.h"
#include "update/flow/version_manager.h"

namespace update {

namespace {

using engine::LuaBinding;
using engine::LuaClassBinder;

engine::LuaClassCheck g_vm_check("VersionManager");

VersionManager* selfManual(lua_State* L, const char* binding) {
  return LuaBinding::checkSelfManual<VersionManager>(L, g_vm_check, binding);
}

// Never past the bytes the script gave.
int clampLength(int length, const std::string& data) {
  if (length < 0 || static_cast<std::size_t>(length) > data.size())
    return static_cast<int>(data.size());
  return length;
}

// releaseInstance cuts the script object loose before the singleton goes, so a script still
// holding it gets "invalid 'cobj' ..." instead of a freed object.
int lua_system_VersionManager_releaseInstance(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_releaseInstance";
  LuaBinding::checkClassTable(L, g_vm_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    if (VersionManager::HasInstance()) {
      VersionManager* vm = VersionManager::getInstance();
      LuaBinding::detachObject(L, vm, "VersionManager");
      VersionManager::releaseInstance();
    }
    return 0;
  }
  return LuaBinding::wrongStaticArgs(L, "releaseInstance", argc, 0, kBinding);
}

int lua_system_VersionManager_GetVersionInfo_manual(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_GetVersionInfo";
  VersionManager* vm = selfManual(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 2) {
    return LuaBinding::logWrongCount("GetVersionInfo", argc, 2);
  }
  if (lua_type(L, 2) != LUA_TFUNCTION || lua_type(L, 3) != LUA_TSTRING) return 0;
  const std::string url = lua_tostring(L, 3);
  vm->GetVersionInfo(LuaBinding::referenceFunction(L, 2), url);
  return 0;
}

}  // namespace

void RegisterVersionManager(lua_State* L) {
  LuaClassBinder<VersionManager>(L, "system", "VersionManager", "VersionManager", "engine.Ref",
                                 engine::LuaCollect::kDeleteAndLog)
      .constructor()
      .method("LoadNewAppPatch", &VersionManager::LoadNewAppPatch)
      .method("CheckDBFinished", &VersionManager::CheckDBFinished)
      .method("LoadLevelPack", &VersionManager::LoadLevelPack)
      .method("LoadNextDiffPatch", engine::luaOverload<int>(&VersionManager::LoadNextDiffPatch))
      .method("PatchDBFinished", &VersionManager::PatchDBFinished)
      .method("CreateTempDB",
              [](VersionManager* vm, const std::string& path, const std::string& data, int length) {
                return vm->CreateTempDB(path, data.data(), clampLength(length, data));
              })
      .method("PatchDBFile", &VersionManager::PatchDBFile)
      .method("LoadPatchDBFinished",
              [](VersionManager* vm, int index, const std::string& path, const std::string& data,
                 int length, bool ok) {
                vm->LoadPatchDBFinished(index, path, data.data(), clampLength(length, data), ok);
              })
      .method("InitLocalFiles", &VersionManager::InitLocalFiles)
      .method("InitDB", &VersionManager::InitDB)
      .method("GetVersionInfo", &VersionManager::GetVersionInfo)
      .raw("releaseInstance", lua_system_VersionManager_releaseInstance, "()")
      .function("getInstance", &VersionManager::getInstance);
}

// The hand-written additions take script functions and tables; they report a bad self with
// tolua++'s "#ferror ..." form and only log a wrong count.
void RegisterVersionManagerManual(lua_State* L) {
  LuaClassBinder<VersionManager>::extendGlobal(L, "system", "VersionManager")
      .method("GetLevelDiffPack",
              [](VersionManager* vm, engine::LuaAnyArg, engine::LuaAnyArg) {
                std::vector<int> pairs;
                const int level = vm->GetLevelDiffPack(pairs);
                return std::make_tuple(level, std::move(pairs));
              })
      .handWritten()
      .logWrongCount()
      .method("SubmitLog", [](VersionManager*, engine::LuaAnyArg, engine::LuaAnyArg) {})
      .handWritten()
      .logWrongCount()
      .method("getDiffArray", &VersionManager::getDiffArray)
      .handWritten()
      .logWrongCount()
      .method("SetUpdateCallBack",
              [](VersionManager* vm, engine::LuaFunctionArg f) { vm->SetUpdateCallBack(f.handle); })
      .handWritten()
      .logWrongCount()
      // A URL must be a string here, not a number: no entry says that.
      .raw("GetVersionInfo", lua_system_VersionManager_GetVersionInfo_manual,
           "(callback: function, url: string)");
}

}  // namespace update
