// The world group of script classes, in the engine namespace: GameScene and Camera, then
// MapInstance. The script host runs it on every state it creates, after the engine group.
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_world(lua_State* L);
