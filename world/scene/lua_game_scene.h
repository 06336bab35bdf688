// Script bindings of the game scene and its cameras, in the engine namespace: engine.Camera
// (base engine.Ref) and engine.GameScene (base engine.Scene). Points come back as {x=, y=}
// tables, rectangles as {x=, y=, width=, height=}; a pick handler is a script function.
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_world_scene(lua_State* L);
