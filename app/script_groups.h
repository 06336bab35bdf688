// The script registration groups that start-up publishes on the script state, in this order:
// the network group, the system group, then the hand-written additions to the system group.
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_net(lua_State* L);            // NetManager, UserMsgAdapter (net/)
int register_all_system(lua_State* L);         // TimerQuest, VersionManager (app/)
int register_all_system_manual(lua_State* L);  // hand-written additions (app/)
