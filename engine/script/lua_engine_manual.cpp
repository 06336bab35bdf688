// Hand-written additions to the engine group. Each replaces or adds functions of a class that
// register_all_engine published; a class that is not there is skipped.
#include "engine/script/lua_engine_manual.h"

#include <tuple>

#include "engine/scene/node.h"
#include "engine/script/lua_binding.h"

int register_all_engine_manual(lua_State* L) {
  // Node:getPosition() -> x, y (two numbers; the generated form returns a table).
  engine::LuaClassBinder<engine::Node>::extendEngine(L, "engine", "engine.Node")
      .method("getPosition",
              [](engine::Node* n) {
                const engine::Vec2& p = n->getPosition();
                return std::make_tuple(p.x, p.y);
              })
      .handWritten();
  return 0;
}
