// The engine group's bindings of the renderer's script surface: sprite frames and their
// cache, the sprite additions (frames, texture, flips, blend function, global z-order),
// nine-slice sprites, batch nodes, animations and the Animate action, node action look-up and
// the director's draw statistics. register_all_engine calls it after the drawing bindings.
//
// Rectangles are tables {x =, y =, width =, height =}; blend functions two GL enums (source,
// destination) or a table {src =, dst =}. An object a script already holds comes back as the
// same script value.
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_engine_render(lua_State* L);
