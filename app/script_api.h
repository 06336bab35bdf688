// The script API as a game's state has it: a state with every registration group the script
// host and start-up publish, in their order (the host: the engine group and its hand-written
// additions, the resource service, md5, the voice functions of engine.Data, the world's
// classes; start-up: the network group, the system group and its additions). `rrtool api` and
// the API test read the catalogue it fills (engine/script/lua_api_catalog.h). Keep it in step
// with ScriptEngine's state set-up and GameApplication::applicationDidFinishLaunching.
//
// Main thread only.
#pragma once

extern "C" {
#include <lua.h>
}

namespace app {

// A new state with the whole script API registered; close it with closeScriptApiState.
// Null when no state can be made.
lua_State* openScriptApiState();
void closeScriptApiState(lua_State* L);

}  // namespace app
