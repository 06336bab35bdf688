/*
 * Publishes the GUI controls and the TTF label to Lua, mostly by binding member functions
 * directly, with lambdas where arguments need adapting. Control is registered first because the
 * button, slider, switch and table view name it as their parent, and the edit box builds on the
 * button in turn. Events travel the other way: registerControlEventHandler wraps a script function
 * in a callback stored on the control, and when the event fires that callback pushes the control
 * and the event and calls back into Lua. Node and Sprite, used as parents here, are published by
 * register_all_engine, which therefore belongs before this registration.
 */
#include "engine/script/lua_engine_gui.h"

#include <string>

#include "engine/gui/control.h"
#include "engine/gui/control_button.h"
#include "engine/gui/control_slider.h"
#include "engine/gui/control_switch.h"
#include "engine/gui/edit_box.h"
#include "engine/gui/table_view.h"
#include "engine/scene/label_ttf.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_class_binder.h"
#include "engine/script/lua_script_handler.h"
#include "engine/script/script_engine.h"

using engine::Color3B;
using engine::Control;
using engine::ControlButton;
using engine::LuaBinding;
using engine::LuaClassBinder;
using engine::LuaFunctionArg;
using engine::Node;

namespace {

// [-0, +0, -] The handler (a function of the script host's state): called with the control (as its
// most derived script class) and the event bit.
void addScriptHandler(Control* control, LuaFunctionArg fn, int events) {
  // The handle is paired with the script engine's main state, not with fn.state, so it must be
  // valid in that state.
  engine::LuaScriptHandler handler(engine::ScriptEngine::getInstance()->getLuaState(), fn.handle);
  // The lambda holds its own copy of the handler, because the local one ends with this function
  // while the control may fire events long afterwards.
  control->addHandler(events, [handler](Control* c, int event) {
    lua_State* S = handler.state();
    // A handler without a state has nothing to call, so the event is dropped before anything is
    // pushed.
    if (!S) return;
    // The script function receives the control first and the event second. The cast yields the
    // address of the Node base, which stays right even if Control's Node part does not sit at the
    // start of the object.
    LuaBinding::pushObject(S, static_cast<Node*>(c), "engine.Control");
    lua_pushinteger(S, event);
    // The 2 counts the values pushed above and has to change together with them.
    handler.call(2);
  });
}

}  // namespace

int register_all_engine_gui(lua_State* L) {
  LuaBinding::openEngineModule(L);
  // Scripts pass the function first and the events second, as in
  // control:registerControlEventHandler(fn, events); addScriptHandler swaps them for addHandler.
  // Classes below that name engine.Control as parent build on these entries and do not repeat
  // them.
  LuaClassBinder<Control>(L, "engine", "Control", "engine.Control", "engine.Node")
      .function("create", &Control::create)
      .method("setEnabled", &Control::setEnabled)
      .method("isEnabled", &Control::isEnabled)
      .method("setSelected", &Control::setSelected)
      .method("isSelected", &Control::isSelected)
      .method("setHighlighted", &Control::setHighlighted)
      .method("isHighlighted", &Control::isHighlighted)
      .method("getState", &Control::getState)
      .method("setTouchEnabled", &Control::setTouchEnabled)
      .method("isTouchEnabled", &Control::isTouchEnabled)
      .method("setStyle", [](Control* c, const std::string& s) { c->setStyle(s.c_str()); })
      .method("getStyle", [](Control* c) { return c->getStyle(); })
      .method("applyStyle", &Control::applyStyle)
      .method("sendActionsForControlEvents", &Control::sendActionsForControlEvents)
      .method("registerControlEventHandler",
              [](Control* c, LuaFunctionArg fn, int events) { addScriptHandler(c, fn, events); });

  // create has two forms: no arguments, or exactly title, font and size. luaOverload<> picks the
  // C++ overload without parameters, since the bare name of an overloaded function would be
  // ambiguous.
  LuaClassBinder<ControlButton>(L, "engine", "ControlButton", "engine.ControlButton",
                                "engine.Control")
      .function("create", engine::luaOverload<>(&ControlButton::create),
                [](const std::string& title, const std::string& font, float size) {
                  return ControlButton::create(title, font, size);
                })
      .method("setTitleForState", &ControlButton::setTitleForState)
      .method("getTitleForState", &ControlButton::getTitleForState)
      .method("getCurrentTitle", &ControlButton::getCurrentTitle)
      .method("setTitleColorForState", &ControlButton::setTitleColorForState)
      .method("getTitleColorForState", &ControlButton::getTitleColorForState)
      .method("setTitleTTFForState", &ControlButton::setTitleTTFForState)
      .method("setTitleTTFSizeForState", &ControlButton::setTitleTTFSizeForState)
      .method("setTitleLabelForState", &ControlButton::setTitleLabelForState)
      .method("getTitleLabelForState", &ControlButton::getTitleLabelForState)
      .method("setBackgroundSpriteForState", &ControlButton::setBackgroundSpriteForState)
      .method("getBackgroundSpriteForState", &ControlButton::getBackgroundSpriteForState)
      .method("setMargins", &ControlButton::setMargins)
      .method("setZoomOnTouchDown", &ControlButton::setZoomOnTouchDown)
      .method("getZoomOnTouchDown", &ControlButton::getZoomOnTouchDown)
      .method("setPreferredSize", &ControlButton::setPreferredSize)
      .method("isPushed", &ControlButton::isPushed)
      .method("layout", &ControlButton::layout);

  // Scripts give only the size; the second argument of the C++ create is fixed to nullptr. The
  // parent is ControlButton, so changes to the button's entries reach edit boxes too.
  LuaClassBinder<engine::EditBox>(L, "engine", "EditBox", "engine.EditBox", "engine.ControlButton")
      .function("create", [](const engine::Size& s) { return engine::EditBox::create(s, nullptr); })
      .method("setText", &engine::EditBox::setText)
      .method("getText", &engine::EditBox::getText)
      .method("setPlaceHolder", &engine::EditBox::setPlaceHolder)
      .method("getPlaceHolder", &engine::EditBox::getPlaceHolder)
      .method("setMaxLength", &engine::EditBox::setMaxLength)
      .method("getMaxLength", &engine::EditBox::getMaxLength)
      .method("setInputFlag", &engine::EditBox::setInputFlag)
      .method("setFontColor", &engine::EditBox::setFontColor);

  // No create is bound in this chain, nor in those of the switch, the table view and its cell;
  // their entries work on objects that already exist.
  LuaClassBinder<engine::ControlSlider>(L, "engine", "ControlSlider", "engine.ControlSlider",
                                        "engine.Control")
      .method("setValue", &engine::ControlSlider::setValue)
      .method("getValue", &engine::ControlSlider::getValue)
      .method("setMinimumValue", &engine::ControlSlider::setMinimumValue)
      .method("setMaximumValue", &engine::ControlSlider::setMaximumValue);

  LuaClassBinder<engine::ControlSwitch>(L, "engine", "ControlSwitch", "engine.ControlSwitch",
                                        "engine.Control")
      .method("setOn", &engine::ControlSwitch::setOn)
      .method("isOn", &engine::ControlSwitch::isOn);

  LuaClassBinder<engine::TableView>(L, "engine", "TableView", "engine.TableView", "engine.Control")
      .method("setCellNum", &engine::TableView::setCellNum)
      .method("getCellNum", &engine::TableView::getCellNum)
      .method("cellAtIndex", &engine::TableView::cellAtIndex)
      .method("setContentOffset", &engine::TableView::setContentOffset)
      .method("getContentOffset", &engine::TableView::getContentOffset);
  // A cell is a plain Node to scripts, not a Control, so setEnabled, registerControlEventHandler
  // and the other control functions are not part of its class.
  LuaClassBinder<engine::TableViewCell>(L, "engine", "TableViewCell", "engine.TableViewCell",
                                        "engine.Node")
      .method("getIdx", &engine::TableViewCell::getIdx);

  // A class apart from engine.Label, though both have Sprite as parent: this create takes exactly
  // text, font and size, with no alignment argument, and a LabelTTF does not pass as an
  // engine.Label.
  LuaClassBinder<engine::LabelTTF>(L, "engine", "LabelTTF", "engine.LabelTTF", "engine.Sprite")
      .function("create", [](const std::string& text, const std::string& font,
                             float size) { return engine::LabelTTF::create(text, font, size); })
      .method("setString", &engine::LabelTTF::setString)
      .method("getString", &engine::LabelTTF::getString)
      .method("setFontSize", &engine::LabelTTF::setFontSize)
      .method("getFontSize", &engine::LabelTTF::getFontSize)
      .method("setDimensions", &engine::LabelTTF::setDimensions)
      .method("setUnderline", &engine::LabelTTF::setUnderline)
      .method("enableOutline", &engine::LabelTTF::enableOutline)
      .method("disableEffect", &engine::LabelTTF::disableEffect);
  LuaBinding::closeEngineModule(L);
  return 1;
}
