/*
 * Registers the scene classes, then the map classes, on one Lua state.
 */
#include "world/lua_world.h"

#include "world/map/lua_map_instance.h"
#include "world/scene/lua_game_scene.h"

int register_all_world(lua_State* L) {
  register_all_world_scene(L);
  register_all_world_map(L);
  return 1;
}
