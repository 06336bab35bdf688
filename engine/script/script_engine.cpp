#include "engine/script/script_engine.h"

#include <cassert>
#include <cstring>
#include <string>
#include <thread>
#include <typeinfo>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/platform/file_utils.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_auto.h"
#include "engine/script/lua_engine_manual.h"

namespace engine {
namespace {

ScriptEngine* g_instance = nullptr;
lua_State* g_creating = nullptr;  // the state while its initializers run
std::thread::id g_owner;          // the thread that created the state (debug check)
lua_Alloc g_alloc = nullptr;
void* g_alloc_user = nullptr;

std::vector<ScriptEngine::StateInitializer>& initializers() {
  static std::vector<ScriptEngine::StateInitializer> list;
  return list;
}

// package.loaders gets our loader at position 2, right after the preload loader, so the game's
// scripts win over the file-system search of package.path.
void installModuleLoader(lua_State* L) {
  lua_getglobal(L, "package");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_getfield(L, -1, "loaders");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 2);
    return;
  }
  int n = static_cast<int>(lua_objlen(L, -1));
  for (int i = n; i >= 2; --i) {
    lua_rawgeti(L, -1, i);
    lua_rawseti(L, -2, i + 1);
  }
  lua_pushcfunction(L, ScriptEngine::loadModule);
  lua_rawseti(L, -2, 2);
  lua_pop(L, 2);
}

// Compiles `bytes` as chunk `name` and runs it protected. A compile error is logged like a
// run-time one. 0 on success, 1 on any error.
int runChunk(lua_State* L, const char* bytes, std::size_t length, const char* name) {
  if (luaL_loadbuffer(L, bytes, length, name) != 0) {
    const char* msg = lua_tostring(L, -1);
    engine::log("[LUA ERROR] %s", msg ? msg : "(unknown error)");
    lua_pop(L, 1);
    return 1;
  }
  bool ok = false;
  assert(std::this_thread::get_id() == g_owner && "scripts run on the main thread only");
  LuaBinding::protectedCall(L, 0, &ok);
  return ok ? 0 : 1;
}

}  // namespace

ScriptEngine* ScriptEngine::getInstance() {
  if (!g_instance) g_instance = new ScriptEngine();
  return g_instance;
}

void ScriptEngine::destroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

bool ScriptEngine::hasInstance() { return g_instance != nullptr; }

void ScriptEngine::setAllocator(lua_Alloc alloc, void* user_data) {
  g_alloc = alloc;
  g_alloc_user = user_data;
}

void ScriptEngine::addStateInitializer(StateInitializer init) {
  if (!init) return;
  initializers().push_back(init);
  if (g_creating)
    init(g_creating);
  else if (g_instance && g_instance->L_)
    init(g_instance->L_);
}

ScriptEngine::ScriptEngine() {
  L_ = g_alloc ? lua_newstate(g_alloc, g_alloc_user) : luaL_newstate();
  if (!L_ && g_alloc) {
    // The allocator could not give the state its first block, or the runtime refuses custom
    // allocators (64-bit builds without GC64 do): the scripts still run, on the system heap.
    engine::log("[LUA ERROR] %s",
                "cannot create the script state on its allocator; using the system heap");
    L_ = luaL_newstate();
  }
  if (!L_) {
    engine::log("[LUA ERROR] %s", "cannot create the script state");
    return;
  }
  g_owner = std::this_thread::get_id();
  luaL_openlibs(L_);
  LuaBinding::openState(L_);
  installModuleLoader(L_);
  register_all_engine(L_);
  register_all_engine_manual(L_);
  // Copied: an initializer may add another one, which then runs at once (not twice).
  std::vector<StateInitializer> list = initializers();
  g_creating = L_;
  for (StateInitializer init : list) init(L_);
  g_creating = nullptr;
  lua_settop(L_, 0);
}

ScriptEngine::~ScriptEngine() {
  if (L_) {
    LuaBinding::closeState(L_);
    lua_close(L_);
    L_ = nullptr;
  }
}

int ScriptEngine::call(int num_args) {
  assert(std::this_thread::get_id() == g_owner && "scripts run on the main thread only");
  return LuaBinding::protectedCall(L_, num_args);
}

int ScriptEngine::executeString(const char* code) {
  if (!L_ || !code) return 1;
  return runChunk(L_, code, std::strlen(code), code);
}

int ScriptEngine::executeGlobalFunction(const char* name, int num_args) {
  if (!L_) return 0;
  lua_getglobal(L_, name);
  if (!lua_isfunction(L_, -1)) {
    engine::log("[LUA ERROR] name '%s' does not represent a Lua function", name);
    lua_pop(L_, 1 + num_args);
    return 0;
  }
  if (num_args > 0) lua_insert(L_, -(num_args + 1));
  return call(num_args);
}

int ScriptEngine::referenceFunction(lua_State* L, int index) {
  return LuaBinding::referenceFunction(L ? L : L_, index);
}

void ScriptEngine::pushFunctionByHandle(int handle) {
  if (L_) LuaBinding::pushFunction(L_, handle);
}

int ScriptEngine::executeFunctionByHandle(int handle, int num_args) {
  if (!L_) return 0;
  assert(std::this_thread::get_id() == g_owner && "scripts run on the main thread only");
  return LuaBinding::executeFunction(L_, handle, num_args);
}

void ScriptEngine::releaseFunctionHandle(int handle) {
  if (L_) LuaBinding::releaseFunction(L_, handle);
}

void ScriptEngine::pushInt(int value) {
  if (L_) lua_pushinteger(L_, value);
}
void ScriptEngine::pushFloat(float value) {
  if (L_) lua_pushnumber(L_, value);
}
void ScriptEngine::pushNumber(double value) {
  if (L_) lua_pushnumber(L_, value);
}
void ScriptEngine::pushBoolean(bool value) {
  if (L_) lua_pushboolean(L_, value);
}
void ScriptEngine::pushString(const char* value) {
  if (L_) lua_pushstring(L_, value ? value : "");
}
void ScriptEngine::pushString(const char* value, std::size_t length) {
  if (L_) lua_pushlstring(L_, value ? value : "", value ? length : 0);
}
void ScriptEngine::pushNil() {
  if (L_) lua_pushnil(L_);
}

int ScriptEngine::executeScriptFile(const char* path) {
  if (!L_ || !path) return 1;
  Data data = FileUtils::getInstance()->getDataFromFile1(path, false, true);
  if (data.isNull()) {
    engine::log("can not get file data of %s", path);
    return 1;
  }
  std::string chunk_name = std::string("@") + path;  // messages read "path:line:"
  return runChunk(L_, reinterpret_cast<const char*>(data.getBytes()), data.getSize(),
                  chunk_name.c_str());
}

void ScriptEngine::removeScriptObjectByObject(Ref* object) {
  if (!L_ || !object || object->script_id == 0) return;
  // The object's own type names the weak table its script object lives in (a class without a
  // base keeps a table of its own); engine.Ref's is shared by everything below it.
  const char* type = LuaBinding::typeNameOf(typeid(*object));
  LuaBinding::detachObject(L_, object, type ? type : "engine.Ref");
  object->script_id = 0;
}

int ScriptEngine::loadModule(lua_State* L) {
  int status = 0;
  {
    std::string path = "scripts/";
    for (const char* c = luaL_checkstring(L, 1); *c; ++c) path += (*c == '.') ? '/' : *c;
    path += ".lua";
    Data data = FileUtils::getInstance()->getDataFromFile1(path, false, true);
    if (data.isNull()) {
      engine::log("can not get file data of %s", path.c_str());
      return 0;
    }
    std::string chunk_name = "@" + path;  // messages read "scripts/x.lua:line:"
    status = luaL_loadbuffer(L, reinterpret_cast<const char*>(data.getBytes()), data.getSize(),
                             chunk_name.c_str());
    if (status != 0) lua_pushstring(L, path.c_str());
  }
  // Raised once the strings above are gone. Stack: name, message, path.
  if (status != 0) {
    return luaL_error(L, "error loading module %s from file %s :\n\t%s", lua_tostring(L, 1),
                      lua_tostring(L, -1), lua_tostring(L, -2));
  }
  return 1;
}

}  // namespace engine
