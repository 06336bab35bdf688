// The engine group's bindings of the timed actions beyond the basic ones of lua_engine_draw
// (which binds Action, MoveBy, MoveTo, DelayTime, CallFunc, Sequence, RepeatForever): scale,
// rotate, fade, tint, blink, spawn, repeat, speed and easing, each with its `create`, and
// Node:getActionByTag. Class tree as the scripts see it (all under engine.):
//
//   ActionInterval ─┬─ ScaleTo ── ScaleBy      ├─ TintTo       ├─ Spawn
//                   ├─ RotateTo ── RotateBy    ├─ TintBy       ├─ Repeat
//                   ├─ FadeTo ─┬─ FadeIn       ├─ Blink        └─ ActionEase ─┬─ EaseIn
//                   │          └─ FadeOut                                     ├─ EaseOut
//   Action ── Speed                                                           └─ EaseInOut
//
// A create that is given impossible values (a negative speed, 0 repeats, a rate not above 0)
// returns nil and logs why. register_all_engine calls it after register_all_engine_draw.
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_engine_actions(lua_State* L);
