/*
 * Adds script access to a node's pick type and pick info; the setter lambdas pin the argument
 * types, unsigned 32-bit for the type and signed for the info.
 */
#include "engine/script/lua_engine_pick.h"

#include <cstdint>

#include "engine/scene/node.h"
#include "engine/script/lua_class_binder.h"

int register_all_engine_pick(lua_State* L) {
  engine::LuaClassBinder<engine::Node>::extendEngine(L, "engine", "engine.Node")
      .method("setPickType", [](engine::Node* n, std::uint32_t type) { n->setPickType(type); })
      .method("getPickType", &engine::Node::getPickType)
      .method("setPickInfo", [](engine::Node* n, std::int32_t info) { n->setPickInfo(info); })
      .method("getPickInfo", &engine::Node::getPickInfo);
  return 0;
}
