/*
 * Adds group selection to a plain button: a press only sends its event and sound call, and the
 * choice is made on release by setSelected, which marks the button and then has the shared manager
 * reset the rest of its group. Registration begins in init or setGroupID and ends in the
 * destructor. The button also owns one listener, freed when it is replaced or removed or when the
 * button dies.
 */
#include "gui/radio/control_radio_button_ex.h"

#include "engine/script/script_engine.h"
#include "gui/radio/control_radio_button_manager.h"

namespace gui {

ControlRadioButtonEx::ControlRadioButtonEx() { setGUIType(kGUIType); }

ControlRadioButtonEx::~ControlRadioButtonEx() {
  removeListener();
  if (registered_) ControlRadioButtonManager::sharedRadioManager()->removeRadioButton(group_, this);
}

ControlRadioButtonEx* ControlRadioButtonEx::create() { return create(nullptr, nullptr); }

ControlRadioButtonEx* ControlRadioButtonEx::create(engine::Node* title, engine::Node* background) {
  auto* b = new ControlRadioButtonEx;
  if (!b->init(title, background)) {
    delete b;
    return nullptr;
  }
  b->autorelease();
  return b;
}

bool ControlRadioButtonEx::init(engine::Node* title, engine::Node* background) {
  if (!initWithTitleAndBackground(title, background)) return false;
  if (!registered_) {
    ControlRadioButtonManager::sharedRadioManager()->registerRadioButton(group_, this);
    registered_ = true;
  }
  return true;
}

void ControlRadioButtonEx::setGroupID(int group) {
  if (group == group_) return;
  if (registered_) ControlRadioButtonManager::sharedRadioManager()->removeRadioButton(group_, this);
  group_ = group;
  ControlRadioButtonManager::sharedRadioManager()->registerRadioButton(group_, this);
  registered_ = true;
}

void ControlRadioButtonEx::setSelected(bool selected) {
  // Ends repeated calls early: a tap on a selected button resets nothing, yet its touch up inside
  // event still goes out.
  if (selected == isSelected()) return;
  // The state follows (selected 8 or normal 1) through the button's own setSelected.
  engine::ControlButton::setSelected(selected);
  if (selected) ControlRadioButtonManager::sharedRadioManager()->selectRadioButton(group_, this);
}

void ControlRadioButtonEx::registerListener(ControlRadioButtonExListener* listener) {
  // Registering the listener already held must not free it, as it stays in use; passing null frees
  // the old one and leaves none.
  if (listener_ && listener_ != listener) listener_->free();
  listener_ = listener;
}

void ControlRadioButtonEx::removeListener() {
  if (listener_) listener_->free();
  listener_ = nullptr;
}

void ControlRadioButtonEx::layout() {
  engine::ControlButton::layout();
  if (listener_) listener_->onSizeChanged();
}

bool ControlRadioButtonEx::onTouchBegan(const engine::Touch& touch) {
  if (!isTouchInside(touch) || !isEnabled() || !isVisible() || !hasVisibleParents()) return false;
  pushed_ = true;
  retain();
  sendActionsForControlEvents(kEventTouchDown);
  if (audio_on_touch_down_ && engine::ScriptEngine::hasInstance())
    engine::ScriptEngine::getInstance()->executeGlobalFunction("RadioBtnTouchDown", 0);
  release();
  return true;
}

void ControlRadioButtonEx::onTouchEnded(const engine::Touch& touch) {
  pushed_ = false;
  retain();
  if (isTouchInside(touch)) {
    // The selection comes before the event, so a touch up inside handler already finds the new
    // choice in place.
    setSelected(true);
    sendActionsForControlEvents(kEventTouchUpInside);
  } else {
    sendActionsForControlEvents(kEventTouchUpOutside);
  }
  release();
}

}  // namespace gui
