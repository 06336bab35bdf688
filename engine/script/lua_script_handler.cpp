/*
 * Calls a script function through a shared handle and brings the Lua stack back to the level below
 * the arguments. Copies share one State, whose destructor gives the handle back. The stored
 * generation is compared with the binding's before the stored state pointer is used.
 */
#include "engine/script/lua_script_handler.h"

#include "engine/base/log.h"
#include "engine/script/lua_binding.h"

namespace engine {

LuaScriptHandler::LuaScriptHandler(lua_State* L, int handle)
    : state_(handle > 0
                 ? std::shared_ptr<State>(new State{L, handle, LuaBinding::stateGeneration()})
                 : nullptr) {}

// After a generation change L may point to a closed state, so the handle is then left alone.
LuaScriptHandler::State::~State() {
  if (generation == LuaBinding::stateGeneration()) LuaBinding::releaseFunction(L, handle);
}

bool LuaScriptHandler::alive() const {
  return state_ && state_->generation == LuaBinding::stateGeneration();
}

int LuaScriptHandler::call(int num_args) const {
  if (!*this) return 0;
  // Kept alive through the call: the function may drop the last native copy.
  std::shared_ptr<State> keep = state_;
  // With 5 values on the stack and 2 of them arguments, base is 3.
  const int base = lua_gettop(keep->L) - num_args;
  int r = LuaBinding::executeFunction(keep->L, keep->handle, num_args);
  lua_settop(keep->L, base < 0 ? 0 : base);  // what the call left goes
  return r;
}

bool LuaScriptHandler::callIsTrue(int num_args) const {
  if (!*this) return false;
  std::shared_ptr<State> keep = state_;
  lua_State* L = keep->L;
  const int base = lua_gettop(L) - num_args;
  // Two more slots: the function and the message handler.
  if (base < 0 || !lua_checkstack(L, 2)) {
    lua_settop(L, base < 0 ? 0 : base);
    return false;
  }
  LuaBinding::pushFunction(L, keep->handle);
  if (!lua_isfunction(L, -1)) {
    engine::log("[LUA ERROR] function refid '%d' does not reference a Lua function", keep->handle);
    lua_settop(L, base);
    return false;
  }
  lua_insert(L, base + 1);  // the function below its arguments
  LuaBinding::pushMessageHandler(L);
  lua_insert(L, base + 1);  // the message handler below the function
  bool is_true = false;
  // From base + 1 up the stack now holds message handler, function, arguments.
  LuaBinding::callWithHandler(L, base + 1, num_args, nullptr, &is_true);
  lua_settop(L, base);
  return is_true;
}

}  // namespace engine
