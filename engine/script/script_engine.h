// ScriptEngine: the engine's Lua host. Owns the one lua_State (LuaJIT), the registry of script
// function handles and the script-module loader. Main thread only: worker threads never call
// scripts.
//
// Every call into Lua goes through a protected call; an error is logged as "[LUA ERROR] %s"
// and answered with 0, never raised into native code. (The traceback follows on a line of its
// own.)
//
// Creating the state (first getInstance):
//   1. the state, with the allocation function given to setAllocator (the system heap when
//      none was set); the standard libraries;
//   2. the binding layer (LuaBinding::openState) and the module loader for `require`;
//   3. the engine group: register_all_engine, then register_all_engine_manual;
//   4. every state initializer added with addStateInitializer, in the order added (the GUI
//      group, luaopen_md5 and the like, which live above the engine).
//
// Module loader: require(name) reads "scripts/" + name with '.' as '/' + ".lua" through
// FileUtils::getDataFromFile1(path, false, true). No data: logs "can not get file data of
// <path>" and lets the next loader try. A compile error raises "error loading module <name>
// from file <path> :\n\t<message>". It runs right after package.preload's loader.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

namespace engine {

class Ref;

class ScriptEngine {
 public:
  // Created on first use. The state is created with the allocation function set by
  // setAllocator (the system heap when none was set).
  static ScriptEngine* getInstance();
  static void destroyInstance();
  // Must be called before the first getInstance() to take effect.
  static void setAllocator(lua_Alloc alloc, void* user_data);
  // A registration function run on the state when it is created, after the engine group
  // (for groups that live above engine/). Added after the state exists, it runs at once.
  using StateInitializer = int (*)(lua_State* L);
  static void addStateInitializer(StateInitializer init);
  // True while the state exists (getInstance would not create one).
  static bool hasInstance();

  lua_State* getLuaState() const { return L_; }

  // Runs a chunk. Returns 0 on success, otherwise logs the error and returns 1.
  int executeString(const char* code);
  // Calls the global function `name` with the `num_args` values on top of the stack (they are
  // popped). A missing function or an error is logged. Returns the first result as an integer
  // (0 when there is none or on error).
  int executeGlobalFunction(const char* name, int num_args = 0);

  // Script function handles. reference takes the function at `index` and returns its handle
  // (0 when the value is not a function).
  int referenceFunction(lua_State* L, int index);
  // Pushes the function of `handle` (nil when unknown).
  void pushFunctionByHandle(int handle);
  // Calls the function of `handle` with the `num_args` values on top of the stack.
  int executeFunctionByHandle(int handle, int num_args);
  void releaseFunctionHandle(int handle);

  void pushInt(int value);
  void pushFloat(float value);
  void pushNumber(double value);
  void pushBoolean(bool value);
  void pushString(const char* value);
  void pushString(const char* value, std::size_t length);
  void pushNil();

  // Read a file through the game-file lookup and run it as a chunk named after the path.
  // Returns 0 on success, otherwise logs and returns 1.
  int executeScriptFile(const char* path);

  // The native object is being destroyed while a script object may still hold it: the script
  // object is cut loose (later calls on it raise "invalid 'cobj' ..."). Safe to call when no
  // script holds the object.
  void removeScriptObjectByObject(Ref* object);

  // The `require` loader (installed in package.loaders).
  static int loadModule(lua_State* L);

 private:
  ScriptEngine();
  ~ScriptEngine();
  int call(int num_args);

  lua_State* L_ = nullptr;
};

}  // namespace engine
