// Script bindings of the particle group: engine.MyParticleSystem (base engine.Node).
// Registered on every script state the host creates (a state initializer added when the
// library loads); register_all_particle_system may also be run on a state by hand.
// Main thread only.
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_particle_system(lua_State* L);

namespace particle_system {
// Adds register_all_particle_system to the host's state initializers (once; it also runs on a
// state that already exists).
void RegisterParticleScriptGroup();
}  // namespace particle_system
