// The script surface of the sprite resources, in the engine's namespace: ResCsprite,
// ResSpriteAnimate, SpriteUI, PolySpriteUI and Scale9SpriteUI, with the hand-written forms
// (SpriteUI:createWithResCSpriteLoaderNotify, ResSpriteAnimate:setAnimEndFuncId taking a
// function, setTrigger, PolySpriteUI:create with arrays). Added to every script state the host
// creates, after the engine group. Main thread only.
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_csprite(lua_State* L);
