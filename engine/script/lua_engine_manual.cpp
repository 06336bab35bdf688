// Hand-written additions to the engine group. Each replaces or adds functions of a class that
// register_all_engine published; a class that is not there is skipped.
#include "engine/script/lua_engine_manual.h"

#include "engine/scene/node.h"
#include "engine/script/lua_binding.h"

using engine::LuaBinding;

namespace {

engine::LuaClassCheck g_node_check("engine.Node");

// Node:getPosition() -> x, y (two numbers; the generated form returns a table).
int lua_engine_Node_getPosition_manual(lua_State* L) {
  const char* kBinding = "lua_engine_Node_getPosition";
  auto* cobj = LuaBinding::checkSelfManual<engine::Node>(L, g_node_check, kBinding);
  int argc = engine::LuaBinding::argCount(L);
  if (argc == 0) {
    const engine::Vec2& p = cobj->getPosition();
    lua_pushnumber(L, p.x);
    lua_pushnumber(L, p.y);
    return 2;
  }
  return LuaBinding::wrongMemberArgs(L, "getPosition", argc, 0, kBinding);
}

}  // namespace

int register_all_engine_manual(lua_State* L) {
  LuaBinding::addToEngineClass(L, "engine.Node",
                               {{"getPosition", lua_engine_Node_getPosition_manual}});
  return 0;
}
