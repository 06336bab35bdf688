// The voice functions of the scripts: hand-written additions to the engine's byte-buffer
// class engine.Data.
//
//   data:pcmToAmrEndode()  converts the object's PCM bytes into an AMR file in place (when it
//                          holds any) and sets its size to the AMR length; no results
//   data:AmrToWav()        does nothing
//
// Main thread only, like every binding.
#pragma once

extern "C" {
#include <lua.h>
}

namespace voice {

// [-0, +0, m] Adds the functions to the engine.Data class table, replacing any of the same
// names; does nothing when the class is not registered on `L` yet. Call after the engine
// group is registered. Returns 1 when the functions were added, 0 otherwise.
int registerVoiceScriptFunctions(lua_State* L);

}  // namespace voice
