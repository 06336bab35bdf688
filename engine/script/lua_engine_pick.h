// The engine group's picking bindings: the Node functions of the game scene's culling and
// picking (setPickType, getPickType, setPickInfo, getPickInfo). register_all_engine calls it
// after Node is published.
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_engine_pick(lua_State* L);
