/*
 * Keeps a check button's place in its radio group in step with its lifetime and group number. A
 * selection goes through setSelected, which asks the shared manager to reset the rest of the
 * group; each reset comes back as setSelected(false) and stops there, since only a selection calls
 * the manager.
 */
#include "gui/radio/control_radio_button.h"

#include "gui/radio/control_radio_button_manager.h"

namespace gui {

ControlRadioButton::ControlRadioButton() { setGUIType(kGUIType); }

ControlRadioButton::~ControlRadioButton() {
  if (registered_) ControlRadioButtonManager::sharedRadioManager()->removeRadioButton(group_, this);
}

ControlRadioButton* ControlRadioButton::create() { return create(nullptr, nullptr, nullptr); }

ControlRadioButton* ControlRadioButton::create(engine::Node* title, engine::Node* background,
                                               engine::Node* selected_sprite) {
  auto* b = new ControlRadioButton;
  if (!b->initCheckButton(title, background, selected_sprite)) {
    delete b;
    return nullptr;
  }
  b->autorelease();
  return b;
}

bool ControlRadioButton::initCheckButton(engine::Node* title, engine::Node* background,
                                         engine::Node* selected_sprite) {
  if (!ControlCheckButton::initCheckButton(title, background, selected_sprite)) return false;
  // Avoids a second entry when setGroupID has already registered the button or init runs again;
  // the destructor removes only one.
  if (!registered_) {
    ControlRadioButtonManager::sharedRadioManager()->registerRadioButton(group_, this);
    registered_ = true;
  }
  return true;
}

void ControlRadioButton::setGroupID(int group) {
  if (group == group_) return;
  if (registered_) ControlRadioButtonManager::sharedRadioManager()->removeRadioButton(group_, this);
  group_ = group;
  ControlRadioButtonManager::sharedRadioManager()->registerRadioButton(group_, this);
  registered_ = true;
}

void ControlRadioButton::setSelected(bool selected) {
  if (selected == isSelected()) return;
  // The button takes its own new state before the others are reset.
  ControlCheckButton::setSelected(selected);
  if (selected) ControlRadioButtonManager::sharedRadioManager()->selectRadioButton(group_, this);
}

bool ControlRadioButton::onTouchBegan(const engine::Touch& touch) {
  if (!isTouchInside(touch) || !isEnabled() || !isVisible() || !hasVisibleParents()) return false;
  if (!isSelected()) {
    // Keeps the button alive until the event is sent, as a handler may drop the last other
    // reference to it.
    retain();
    setSelected(true);
    sendActionsForControlEvents(kEventValueChanged);
    release();
  }
  return true;
}

}  // namespace gui
