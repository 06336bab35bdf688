/*
 * Builds a standalone Lua state by calling the registration groups directly on it, and tears it
 * down again; the caller owns the state in between.
 */
#include "app/script_api.h"

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include "app/script_groups.h"
#include "engine/script/lua_binding.h"
#include "csprite/lua_csprite.h"
#include "engine/script/lua_engine_auto.h"
#include "engine/script/lua_engine_gui.h"
#include "engine/script/lua_engine_manual.h"
#include "gui/script/lua_gui.h"
#include "particle_system/particle_bindings.h"
#include "resource/lua_res_service.h"
#include "update/lua_md5.h"
#include "voice/voice_script.h"
#include "world/lua_world.h"

namespace app {

lua_State* openScriptApiState() {
  lua_State* L = luaL_newstate();
  if (!L) return nullptr;
  luaL_openlibs(L);
  engine::LuaBinding::openState(L);
  // The script host's state.
  register_all_engine(L);
  register_all_engine_manual(L);
  register_all_resource(L);
  luaopen_md5(L);
  voice::registerVoiceScriptFunctions(L);
  register_all_engine_gui(L);
  register_all_gui(L);
  register_all_csprite(L);
  register_all_world(L);
  register_all_particle_system(L);
  // Start-up.
  register_all_net(L);
  register_all_system(L);
  // Must follow register_all_system: it extends the TimerQuest global made there, replacing the
  // AddDelayQuest that takes an integer handle with one that takes a function.
  register_all_system_manual(L);
  // Groups called directly can leave values on the stack; the caller gets it empty.
  lua_settop(L, 0);
  return L;
}

void closeScriptApiState(lua_State* L) {
  // Accepts the null of a failed open.
  if (!L) return;
  // Takes L, so it must run before lua_close frees the state.
  engine::LuaBinding::closeState(L);
  lua_close(L);
}

}  // namespace app
