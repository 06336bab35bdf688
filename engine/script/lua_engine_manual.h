// Hand-written additions to the engine group's classes. Each class table is looked up in the
// registry by its type name; a missing class is skipped. Runs right after register_all_engine.
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_engine_manual(lua_State* L);
