// The engine group's drawing and action bindings: Sprite, LayerColor and Label, the timed
// actions (MoveBy, MoveTo, DelayTime, CallFunc, Sequence, RepeatForever and their bases), and
// the Node functions that reach them (colour, opacity, scale, rotation, anchor point,
// runAction, stopAllActions). register_all_engine calls it after Node is published.
//
// A script function given to CallFunc:create is held as a function handle by the action (and
// by its clones); the handle is released when the last of them is destroyed. A handle of a
// state that has since been closed is neither called nor released.
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_engine_draw(lua_State* L);
