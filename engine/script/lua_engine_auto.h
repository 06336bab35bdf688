// The engine group's generated-style bindings: the engine's own classes in the namespace
// `engine` (Ref, Node, Scene, Director, Scheduler, FileUtils, Data). The script host runs it
// when it creates its state; register_all_engine_manual follows right after.
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_engine(lua_State* L);
