// LuaScriptHandler: a script function handle held by native code (a control's event handler,
// a link handler), released when the last copy goes. It remembers the state's generation, so
// a handler that outlives its script state (controls torn down after the script host) is
// dropped without touching the closed state. Copyable: copies share the handle.
// Main thread only.
#pragma once

#include <memory>

extern "C" {
#include <lua.h>
}

namespace engine {

class LuaScriptHandler {
 public:
  LuaScriptHandler() = default;
  LuaScriptHandler(lua_State* L, int handle);

  explicit operator bool() const { return state_ && alive(); }
  // [-0, +0, -] The state, when the handler can still be called (else null); push the
  // arguments on it, then call(num_args).
  lua_State* state() const { return *this ? state_->L : nullptr; }
  // [-n, +0, -] Calls the function with the `num_args` values on top of the stack; the stack
  // is left as it was before the arguments. Returns the first result as an integer (0 on error).
  int call(int num_args) const;
  // [-n, +0, -] The same call; true only when the first result is the boolean true (an error,
  // a number or any other value gives false).
  bool callIsTrue(int num_args) const;

 private:
  struct State {
    lua_State* L;
    int handle;
    unsigned generation;
    ~State();
  };
  bool alive() const;
  std::shared_ptr<State> state_;
};

}  // namespace engine
