#include "update/flow/lua_version_manager.h"

#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/script/lua_binding.h"
#include "update/flow/version_manager.h"

namespace update {

namespace {

using engine::LuaBinding;

engine::LuaClassCheck g_vm_check("VersionManager");

void logWrongCount(const char* function, int given, int expected) {
  engine::log("%s has wrong number of arguments: %d, was expecting %d \n", function, given,
              expected);
}

VersionManager* self(lua_State* L, const char* binding) {
  return LuaBinding::checkSelf<VersionManager>(L, g_vm_check, binding);
}
VersionManager* selfManual(lua_State* L, const char* binding) {
  return LuaBinding::checkSelfManual<VersionManager>(L, g_vm_check, binding);
}

// ---- static forms ----

int lua_system_VersionManager_new(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_new";
  LuaBinding::checkClassTable(L, g_vm_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    return LuaBinding::protect(L, kBinding, [&] {
      LuaBinding::pushOwned(L, new VersionManager(), "VersionManager");
      return 1;
    });
  }
  return LuaBinding::wrongStaticArgs(L, "new", argc, 0, kBinding);
}

int lua_system_VersionManager_getInstance(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_getInstance";
  LuaBinding::checkClassTable(L, g_vm_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    LuaBinding::pushObject(L, VersionManager::getInstance(), "VersionManager");
    return 1;
  }
  return LuaBinding::wrongStaticArgs(L, "getInstance", argc, 0, kBinding);
}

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

// ---- member forms ----

int lua_system_VersionManager_InitLocalFiles(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_InitLocalFiles";
  VersionManager* vm = self(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushboolean(L, vm->InitLocalFiles());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "InitLocalFiles", argc, 0, kBinding);
}

int lua_system_VersionManager_InitDB(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_InitDB";
  VersionManager* vm = self(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    vm->InitDB();
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "InitDB", argc, 0, kBinding);
}

int lua_system_VersionManager_CheckDBFinished(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_CheckDBFinished";
  VersionManager* vm = self(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    bool ok;
    if (!engine::luaval_to_boolean(L, 2, &ok, "CheckDBFinished")) return 0;
    vm->CheckDBFinished(ok);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "CheckDBFinished", argc, 1, kBinding);
}

int lua_system_VersionManager_PatchDBFinished(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_PatchDBFinished";
  VersionManager* vm = self(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    bool ok;
    if (!engine::luaval_to_boolean(L, 2, &ok, "PatchDBFinished")) return 0;
    vm->PatchDBFinished(ok);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "PatchDBFinished", argc, 1, kBinding);
}

int lua_system_VersionManager_LoadNextDiffPatch(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_LoadNextDiffPatch";
  VersionManager* vm = self(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    int position;
    if (!engine::luaval_to_int32(L, 2, &position, "LoadNextDiffPatch")) return 0;
    lua_pushboolean(L, vm->LoadNextDiffPatch(position));
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "LoadNextDiffPatch", argc, 1, kBinding);
}

int lua_system_VersionManager_LoadPatchDBFinished(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_LoadPatchDBFinished";
  VersionManager* vm = self(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 5) {
    int index, length;
    std::string path, data;
    bool ok;
    if (!engine::luaval_to_int32(L, 2, &index, "LoadPatchDBFinished") ||
        !engine::luaval_to_std_string(L, 3, &path, "LoadPatchDBFinished") ||
        !engine::luaval_to_std_string(L, 4, &data, "LoadPatchDBFinished") ||
        !engine::luaval_to_int32(L, 5, &length, "LoadPatchDBFinished") ||
        !engine::luaval_to_boolean(L, 6, &ok, "LoadPatchDBFinished")) {
      return 0;
    }
    if (length < 0 || static_cast<std::size_t>(length) > data.size()) {
      length = static_cast<int>(data.size());
    }
    vm->LoadPatchDBFinished(index, path, data.data(), length, ok);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "LoadPatchDBFinished", argc, 5, kBinding);
}

int lua_system_VersionManager_PatchDBFile(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_PatchDBFile";
  VersionManager* vm = self(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 2) {
    int index;
    std::string path;
    if (!engine::luaval_to_int32(L, 2, &index, "PatchDBFile") ||
        !engine::luaval_to_std_string(L, 3, &path, "PatchDBFile")) {
      return 0;
    }
    lua_pushboolean(L, vm->PatchDBFile(index, path));
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "PatchDBFile", argc, 2, kBinding);
}

int lua_system_VersionManager_LoadNewAppPatch(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_LoadNewAppPatch";
  VersionManager* vm = self(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    std::string text;
    if (!engine::luaval_to_std_string(L, 2, &text, "LoadNewAppPatch")) return 0;
    lua_pushboolean(L, vm->LoadNewAppPatch(text));
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "LoadNewAppPatch", argc, 1, kBinding);
}

int lua_system_VersionManager_LoadLevelPack(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_LoadLevelPack";
  VersionManager* vm = self(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    int level;
    if (!engine::luaval_to_int32(L, 2, &level, "LoadLevelPack")) return 0;
    lua_pushboolean(L, vm->LoadLevelPack(level));
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "LoadLevelPack", argc, 1, kBinding);
}

int lua_system_VersionManager_CreateTempDB(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_CreateTempDB";
  VersionManager* vm = self(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 3) {
    std::string path, data;
    int length;
    if (!engine::luaval_to_std_string(L, 2, &path, "CreateTempDB") ||
        !engine::luaval_to_std_string(L, 3, &data, "CreateTempDB") ||
        !engine::luaval_to_int32(L, 4, &length, "CreateTempDB")) {
      return 0;
    }
    // Never past the bytes the script gave.
    if (length < 0 || static_cast<std::size_t>(length) > data.size()) {
      length = static_cast<int>(data.size());
    }
    lua_pushboolean(L, vm->CreateTempDB(path, data.data(), length));
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "CreateTempDB", argc, 3, kBinding);
}

int lua_system_VersionManager_GetVersionInfo(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_GetVersionInfo";
  VersionManager* vm = self(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 2) {
    int handle;
    std::string url;
    if (!engine::luaval_to_int32(L, 2, &handle, "GetVersionInfo") ||
        !engine::luaval_to_std_string(L, 3, &url, "GetVersionInfo")) {
      return 0;
    }
    vm->GetVersionInfo(handle, url);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "GetVersionInfo", argc, 2, kBinding);
}

// ---- hand-written forms ----

int lua_system_VersionManager_GetVersionInfo_manual(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_GetVersionInfo";
  VersionManager* vm = selfManual(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 2) {
    logWrongCount("GetVersionInfo", argc, 2);
    return 0;
  }
  if (lua_type(L, 2) != LUA_TFUNCTION || lua_type(L, 3) != LUA_TSTRING) return 0;
  const std::string url = lua_tostring(L, 3);
  vm->GetVersionInfo(LuaBinding::referenceFunction(L, 2), url);
  return 0;
}

int lua_system_VersionManager_SetUpdateCallBack(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_SetUpdateCallBack";
  VersionManager* vm = selfManual(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 1) {
    logWrongCount("SetUpdateCallBack", argc, 1);
    return 0;
  }
  if (lua_type(L, 2) != LUA_TFUNCTION) return 0;
  vm->SetUpdateCallBack(LuaBinding::referenceFunction(L, 2));
  return 0;
}

int lua_system_VersionManager_getDiffArray(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_getDiffArray";
  VersionManager* vm = selfManual(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 0) {
    logWrongCount("getDiffArray", argc, 0);
    return 0;
  }
  const std::vector<int> sizes = vm->getDiffArray();
  lua_createtable(L, static_cast<int>(sizes.size()), 0);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    lua_pushnumber(L, sizes[i]);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

int lua_system_VersionManager_GetLevelDiffPack(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_GetLevelDiffPack";
  VersionManager* vm = selfManual(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 2) {
    logWrongCount("GetLevelDiffPack", argc, 2);
    return 0;
  }
  std::vector<int> pairs;
  const int level = vm->GetLevelDiffPack(pairs);
  lua_pushnumber(L, level);
  lua_createtable(L, static_cast<int>(pairs.size()), 0);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    lua_pushnumber(L, pairs[i]);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 2;
}

int lua_system_VersionManager_SubmitLog(lua_State* L) {
  const char* kBinding = "lua_system_VersionManager_SubmitLog";
  selfManual(L, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 2) logWrongCount("SubmitLog", argc, 2);
  return 0;
}

// ---- holding up on a bad network (documented in version_manager.h) ----

// VersionManager:SetRetryPolicy(count, first_delay_s, max_delay_s)  [-0, +0, v]
int lua_system_VersionManager_SetRetryPolicy(lua_State* L) {
  VersionManager* vm = selfManual(L, "lua_system_VersionManager_SetRetryPolicy");
  if (LuaBinding::argCount(L) != 3) {
    logWrongCount("SetRetryPolicy", LuaBinding::argCount(L), 3);
    return 0;
  }
  if (!lua_isnumber(L, 2) || !lua_isnumber(L, 3) || !lua_isnumber(L, 4)) {
    return luaL_error(L, "SetRetryPolicy expects three numbers");
  }
  vm->SetRetryPolicy(static_cast<int>(lua_tonumber(L, 2)), lua_tonumber(L, 3),
                     lua_tonumber(L, 4));
  return 0;
}

// VersionManager:SetServerList({"http://a/game/", ...})  [-0, +0, v]
int lua_system_VersionManager_SetServerList(lua_State* L) {
  VersionManager* vm = selfManual(L, "lua_system_VersionManager_SetServerList");
  if (LuaBinding::argCount(L) != 1) {
    logWrongCount("SetServerList", LuaBinding::argCount(L), 1);
    return 0;
  }
  if (lua_type(L, 2) != LUA_TTABLE) return luaL_error(L, "SetServerList expects a table of URLs");
  std::vector<std::string> bases;
  const int n = static_cast<int>(lua_objlen(L, 2));
  for (int i = 1; i <= n && i <= 64; ++i) {
    lua_rawgeti(L, 2, i);
    if (lua_type(L, -1) != LUA_TSTRING) {
      lua_pop(L, 1);
      return luaL_error(L, "SetServerList: entry %d is not a string", i);
    }
    bases.emplace_back(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  vm->SetServerList(bases);
  return 0;
}

// VersionManager:SetProgressCallBack(fn)  [-0, +0, -]
int lua_system_VersionManager_SetProgressCallBack(lua_State* L) {
  VersionManager* vm = selfManual(L, "lua_system_VersionManager_SetProgressCallBack");
  if (LuaBinding::argCount(L) != 1) {
    logWrongCount("SetProgressCallBack", LuaBinding::argCount(L), 1);
    return 0;
  }
  if (lua_type(L, 2) == LUA_TNIL) {
    vm->SetProgressCallBack(0);
    return 0;
  }
  if (lua_type(L, 2) != LUA_TFUNCTION) return 0;
  vm->SetProgressCallBack(LuaBinding::referenceFunction(L, 2));
  return 0;
}

// VersionManager:GetPlanSize() -> bytes  [-0, +1, -]
int lua_system_VersionManager_GetPlanSize(lua_State* L) {
  VersionManager* vm = selfManual(L, "lua_system_VersionManager_GetPlanSize");
  lua_pushnumber(L, static_cast<double>(vm->GetPlanSize()));
  return 1;
}

// VersionManager:GetLastError() -> {code=, status=, url=, need=, have=} or nil  [-0, +1, m]
int lua_system_VersionManager_GetLastError(lua_State* L) {
  VersionManager* vm = selfManual(L, "lua_system_VersionManager_GetLastError");
  const VersionManager::UpdateError& e = vm->GetLastError();
  if (e.code.empty()) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, 0, 5);
  lua_pushstring(L, e.code.c_str());
  lua_setfield(L, -2, "code");
  if (e.code == "http") {
    lua_pushnumber(L, static_cast<double>(e.status));
    lua_setfield(L, -2, "status");
  }
  if (!e.url.empty()) {
    lua_pushstring(L, e.url.c_str());
    lua_setfield(L, -2, "url");
  }
  if (e.code == "no_space") {
    lua_pushnumber(L, static_cast<double>(e.need));
    lua_setfield(L, -2, "need");
    lua_pushnumber(L, static_cast<double>(e.have));
    lua_setfield(L, -2, "have");
  }
  return 1;
}

}  // namespace

void RegisterVersionManager(lua_State* L) {
  LuaBinding::registerClass<VersionManager>(L, "VersionManager", "VersionManager", "engine.Ref",
                                            engine::LuaCollect::kDeleteAndLog);
  LuaBinding::beginClass(L, "VersionManager");
  LuaBinding::addFunction(L, "new", lua_system_VersionManager_new);
  LuaBinding::addFunction(L, "LoadNewAppPatch", lua_system_VersionManager_LoadNewAppPatch);
  LuaBinding::addFunction(L, "CheckDBFinished", lua_system_VersionManager_CheckDBFinished);
  LuaBinding::addFunction(L, "LoadLevelPack", lua_system_VersionManager_LoadLevelPack);
  LuaBinding::addFunction(L, "LoadNextDiffPatch", lua_system_VersionManager_LoadNextDiffPatch);
  LuaBinding::addFunction(L, "PatchDBFinished", lua_system_VersionManager_PatchDBFinished);
  LuaBinding::addFunction(L, "CreateTempDB", lua_system_VersionManager_CreateTempDB);
  LuaBinding::addFunction(L, "PatchDBFile", lua_system_VersionManager_PatchDBFile);
  LuaBinding::addFunction(L, "LoadPatchDBFinished", lua_system_VersionManager_LoadPatchDBFinished);
  LuaBinding::addFunction(L, "InitLocalFiles", lua_system_VersionManager_InitLocalFiles);
  LuaBinding::addFunction(L, "InitDB", lua_system_VersionManager_InitDB);
  LuaBinding::addFunction(L, "GetVersionInfo", lua_system_VersionManager_GetVersionInfo);
  LuaBinding::addFunction(L, "releaseInstance", lua_system_VersionManager_releaseInstance);
  LuaBinding::addFunction(L, "getInstance", lua_system_VersionManager_getInstance);
  LuaBinding::endClass(L);
}

void RegisterVersionManagerManual(lua_State* L) {
  LuaBinding::addToGlobalClass(
      L, "VersionManager",
      {{"GetLevelDiffPack", lua_system_VersionManager_GetLevelDiffPack},
       {"SubmitLog", lua_system_VersionManager_SubmitLog},
       {"getDiffArray", lua_system_VersionManager_getDiffArray},
       {"SetUpdateCallBack", lua_system_VersionManager_SetUpdateCallBack},
       {"SetRetryPolicy", lua_system_VersionManager_SetRetryPolicy},
       {"SetServerList", lua_system_VersionManager_SetServerList},
       {"SetProgressCallBack", lua_system_VersionManager_SetProgressCallBack},
       {"GetPlanSize", lua_system_VersionManager_GetPlanSize},
       {"GetLastError", lua_system_VersionManager_GetLastError},
       {"GetVersionInfo", lua_system_VersionManager_GetVersionInfo_manual}});
}

}  // namespace update
