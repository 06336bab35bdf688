// ScriptEngine: the engine's Lua host. Owns the one lua_State (LuaJIT), the registry of script
// function handles and the script-module loader. Main thread only: worker threads never call
// scripts.
//
// Every call into Lua goes through a protected call; an error is logged as "[LUA ERROR] %s"
// and answered with 0, never raised into native code.
#pragma once

#include <string>

extern "C" {
#include <lua.h>
}

namespace engine {

class ScriptEngine {
 public:
  // Created on first use. The state is created with the allocation function set by
  // setAllocator (the system heap when none was set).
  static ScriptEngine* getInstance();
  static void destroyInstance();
  // Must be called before the first getInstance() to take effect.
  static void setAllocator(lua_Alloc alloc, void* user_data);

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
  int executeScriptFile(const char* path);

 private:
  ScriptEngine();
  ~ScriptEngine();
  int call(int num_args);

  lua_State* L_ = nullptr;
};

}  // namespace engine
