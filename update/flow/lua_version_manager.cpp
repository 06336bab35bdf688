/*
 * Exposes VersionManager to Lua as system.VersionManager through two registration functions: one
 * binds the class, the other adds entries that mostly deal in script functions, tables or several
 * results. The raw functions read the Lua stack themselves: for a method call, slot 1 holds the
 * object and arguments start at slot 2, and the returned int is the number of results pushed. They
 * share g_vm_check for checking the class or object. Script strings reach the manager as a pointer
 * with a length held within the string.
 */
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
  // For a 200-byte string, a length of -1 or 500 gives 200 and a length of 50 stays 50. Negative
  // values are tested first because the cast would turn them into huge ones.
  if (length < 0 || static_cast<std::size_t>(length) > data.size())
    return static_cast<int>(data.size());
  return length;
}

// releaseInstance cuts the script object loose before the singleton goes, so a script still
// holding it gets "invalid 'cobj' ..." instead of a freed object.
int lua_system_VersionManager_releaseInstance(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_releaseInstance";
  // This is called on the class and not on an object, so slot 1 is checked as the class table.
  LuaBinding::checkClassTable(L, g_vm_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    // Without an instance the call does nothing, so a second release is harmless and getInstance
    // is not reached.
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
  // The count leaves out the object itself: two arguments occupy slots 2 and 3.
  if (argc != 2) {
    return LuaBinding::logWrongCount("GetVersionInfo", argc, 2);
  }
  // lua_type is strict where lua_isstring would also accept a number. A wrong type ends the call
  // quietly, with no results and no Lua error.
  if (lua_type(L, 2) != LUA_TFUNCTION || lua_type(L, 3) != LUA_TSTRING) return 0;
  const std::string url = lua_tostring(L, 3);
  // The function is referenced only after both type checks have passed, so a refused call leaves
  // no reference behind.
  vm->GetVersionInfo(LuaBinding::referenceFunction(L, 2), url);
  return 0;
}

// ---- holding up on a bad network (documented in version_manager.h): the two that take or
// give a table ----

// VersionManager:SetServerList({"http://a/game/", ...})  [-0, +0, v]
int lua_system_VersionManager_SetServerList(lua_State* L) {
  VersionManager* vm = selfManual(L, "lua_system_VersionManager_SetServerList");
  if (LuaBinding::argCount(L) != 1) {
    return LuaBinding::logWrongCount("SetServerList", LuaBinding::argCount(L), 1);
  }
  if (lua_type(L, 2) != LUA_TTABLE) return luaL_error(L, "SetServerList expects a table of URLs");
  std::vector<std::string> bases;
  const int n = static_cast<int>(lua_objlen(L, 2));
  // Lua arrays start at 1. At most 64 entries are read: a table of 70 passes on its first 64 and
  // the rest are ignored without an error. An empty table passes on an empty list.
  for (int i = 1; i <= n && i <= 64; ++i) {
    lua_rawgeti(L, 2, i);
    if (lua_type(L, -1) != LUA_TSTRING) {
      lua_pop(L, 1);
      return luaL_error(L, "SetServerList: entry %d is not a string", i);
    }
    // The text is copied before the pop, because Lua guarantees the pointer only while the string
    // is still on the stack or otherwise referenced. Popping in each round keeps the stack from
    // growing with the list.
    bases.emplace_back(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  vm->SetServerList(bases);
  return 0;
}

// VersionManager:GetLastError() -> {code=, status=, url=, need=, have=} or nil  [-0, +1, m]
int lua_system_VersionManager_GetLastError(lua_State* L) {
  VersionManager* vm = selfManual(L, "lua_system_VersionManager_GetLastError");
  const VersionManager::UpdateError& e = vm->GetLastError();
  // An empty code means that no error is recorded, and the script gets nil instead of an empty
  // table.
  if (e.code.empty()) {
    lua_pushnil(L);
    return 1;
  }
  // Sized for the five possible fields so the table need not grow. Each lua_setfield pops the
  // value just pushed, which is why the table is at -2 every time.
  lua_createtable(L, 0, 5);
  lua_pushstring(L, e.code.c_str());
  lua_setfield(L, -2, "code");
  // Fields that do not apply are left out, so a script reads status as nil for any code but
  // "http"; need and have likewise belong to "no_space" alone.
  if (e.code == "http") {
    lua_pushnumber(L, static_cast<double>(e.status));
    lua_setfield(L, -2, "status");
  }
  if (!e.url.empty()) {
    lua_pushstring(L, e.url.c_str());
    lua_setfield(L, -2, "url");
  }
  if (e.code == "no_space") {
    // Lua numbers are doubles here, which hold whole byte counts exactly up to 2^53.
    lua_pushnumber(L, static_cast<double>(e.need));
    lua_setfield(L, -2, "need");
    lua_pushnumber(L, static_cast<double>(e.have));
    lua_setfield(L, -2, "have");
  }
  return 1;
}

}  // namespace

void RegisterVersionManager(lua_State* L) {
  // LoadNextDiffPatch is overloaded in C++, so luaOverload<int> selects the form that takes one
  // int. The lambdas exist where a script string must be split into a pointer and a length.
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
                // The script's length may be wrong, so it is clamped before the manager sees it.
                // data() with a length also carries zero bytes inside the content.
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
  // handWritten and logWrongCount follow each method they apply to, so a new method entry here
  // needs its own pair to report errors like its neighbours.
  LuaClassBinder<VersionManager>::extendGlobal(L, "system", "VersionManager")
      .method("GetLevelDiffPack",
              [](VersionManager* vm, engine::LuaAnyArg, engine::LuaAnyArg) {
                // Both script arguments are accepted and ignored; the script receives the level
                // and then the array. The call is a statement of its own so that pairs is filled
                // before it is moved into the tuple, as the evaluation order within a single
                // argument list is not fixed.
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
           "(callback: function, url: string)")
      .method("SetRetryPolicy", &VersionManager::SetRetryPolicy)
      .handWritten()
      .logWrongCount()
      .method(
          "SetProgressCallBack",
          [](VersionManager* vm, engine::LuaFunctionArg f) { vm->SetProgressCallBack(f.handle); })
      .handWritten()
      .logWrongCount()
      .method("GetPlanSize", &VersionManager::GetPlanSize)
      .handWritten()
      .logWrongCount()
      .raw("SetServerList", lua_system_VersionManager_SetServerList, "(bases: {string})")
      .raw("GetLastError", lua_system_VersionManager_GetLastError,
           "() -> {code, status, url, need, have} | nil");
}

}  // namespace update
