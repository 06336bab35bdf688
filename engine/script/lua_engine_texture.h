// The engine group's bindings of textures: Texture2D (its getters, the filter switches and the
// static texture budget setTextureCache), the director's TextureCache (addImage and friends:
// any picture type, recognised by its bytes) and Director:getTextureCache. A texture reaches a
// script as one userdata for as long as the script holds it, so the same texture compares
// equal however it was reached. register_all_engine calls it after register_all_engine_draw.
//
//   engine.Ref ── engine.Texture2D        engine.TextureCache (owned by the director)
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_engine_texture(lua_State* L);
