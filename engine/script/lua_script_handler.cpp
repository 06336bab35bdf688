#include "engine/script/lua_script_handler.h"

#include "engine/script/lua_binding.h"

namespace engine {

LuaScriptHandler::LuaScriptHandler(lua_State* L, int handle)
    : state_(handle > 0
                 ? std::shared_ptr<State>(new State{L, handle, LuaBinding::stateGeneration()})
                 : nullptr) {}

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
  const int base = lua_gettop(keep->L) - num_args;
  int r = LuaBinding::executeFunction(keep->L, keep->handle, num_args);
  lua_settop(keep->L, base < 0 ? 0 : base);  // what the call left goes
  return r;
}

}  // namespace engine
