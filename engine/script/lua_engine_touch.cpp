/*
 * Lets scripts attach a Lua function as a node's touch handler and remove it again. The three
 * register forms are chosen by argument count and meet in registerHandler; priority is 0 and
 * swallows is true when left out.
 */
#include "engine/script/lua_engine_touch.h"

#include "engine/scene/node.h"
#include "engine/script/lua_class_binder.h"
#include "engine/script/lua_script_handler.h"
#include "engine/script/script_touch_handler.h"

namespace {

using engine::LuaFunctionArg;
using engine::LuaScriptHandler;
using engine::Node;
using engine::ScriptTouchHandler;

// Wraps the function's Lua state and handle in a LuaScriptHandler, the form in which registerFor
// is given the callback.
void registerHandler(Node* node, const LuaFunctionArg& fn, int priority, bool swallows) {
  ScriptTouchHandler::registerFor(node, LuaScriptHandler(fn.state, fn.handle), priority, swallows);
}

}  // namespace

int register_all_engine_touch(lua_State* L) {
  engine::LuaClassBinder<Node>::extendEngine(L, "engine", "engine.Node")
      .method(
          "registerScriptTouchHandler",
          [](Node* n, LuaFunctionArg fn) { registerHandler(n, fn, 0, true); },
          [](Node* n, LuaFunctionArg fn, int priority) { registerHandler(n, fn, priority, true); },
          [](Node* n, LuaFunctionArg fn, int priority, bool swallows) {
            registerHandler(n, fn, priority, swallows);
          })
      .method("unregisterScriptTouchHandler",
              [](Node* n) { ScriptTouchHandler::unregisterFor(n); });
  return 0;
}
