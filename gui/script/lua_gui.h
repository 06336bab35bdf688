// Bindings of the GUI layer's classes in the engine namespace (after the engine's controls,
// register_all_engine_gui):
//
//   engine.ControlButton ──┬── ControlCheckButton ── ControlRadioButton
//                          └── ControlRadioButtonEx
//   engine.Control ── ControlRichLabel          engine.Ref ── ControlLayoutAuxiliary
//
// The radio protocol's functions (setGroupID, getGroupID, resetRadioButton) are bound on both
// radio classes. Hand-written parts: ControlRichLabel:addInnerActionHandler(fn) (fn(5, target)
// on a link tap) and ControlLayoutAuxiliary:createLayoutAuxiliaryByFile(file, fn) (fn(layout)
// before it returns, when the document was built) and
// StyleManager:loadStyleByFiles({file, ...}, fn) (the one style-sheet load; fn() when all are in).
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_gui(lua_State* L);
