// Script touch handlers on engine.Node: registerScriptTouchHandler(fn [, priority
// [, swallows]]) and unregisterScriptTouchHandler() (see engine/script/script_touch_handler.h).
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_engine_touch(lua_State* L);
