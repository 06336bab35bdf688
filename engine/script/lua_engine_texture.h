// The engine group's bindings of pictures and textures: Image (new, initWithImageFile, its
// getters, and mergeAlpha, setAlphaImage, convert16bit), Texture2D (createWithImage, its
// getters, the filter switches and the static texture budget setTextureCache), the director's TextureCache (addImage and friends:
// any picture type, recognised by its bytes) and Director:getTextureCache. A texture reaches a
// script as one userdata for as long as the script holds it, so the same texture compares
// equal however it was reached. register_all_engine calls it after register_all_engine_draw.
//
//   engine.Ref ─┬─ engine.Image            engine.TextureCache (owned by the director)
//               └─ engine.Texture2D
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_engine_texture(lua_State* L);
