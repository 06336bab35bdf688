// Bindings of the engine's GUI controls and the TTF label, in the engine namespace:
//
//   engine.Node ── engine.Control ── engine.ControlButton ── engine.EditBox
//             │                 ├── engine.ControlSlider, engine.ControlSwitch, engine.TableView
//             └── engine.Sprite ── engine.LabelTTF
//
// Event handlers: control:registerControlEventHandler(fn, events) calls fn(control, event) for
// each event of the bit set that the control sends; the handler lives as long as the control.
// The GUI layer runs this before its own classes are registered.
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_engine_gui(lua_State* L);
