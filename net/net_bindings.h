// The network group of script classes: NetManager, then UserMsgAdapter, in the global table.
// Start-up calls it once per script state, after the engine group.
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_net(lua_State* L);
