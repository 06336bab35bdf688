/*
 * Shows one of two pictures according to a single flag and moves the thumb to the matching side. A
 * touch is only claimed when it begins; the toggle happens when it ends inside, through setOn.
 * That method lays out before sending value changed, and does neither when the flag already has
 * the requested value.
 */
#include "engine/gui/control_switch.h"

#include <algorithm>

#include "engine/scene/sprite.h"

namespace engine {

ControlSwitch* ControlSwitch::create(Sprite* mask, Sprite* on, Sprite* off, Sprite* thumb) {
  auto* s = new ControlSwitch;
  if (!s->init()) {
    delete s;
    return nullptr;
  }
  Sprite** parts[] = {&s->mask_, &s->on_sprite_, &s->off_sprite_, &s->thumb_};
  Sprite* given[] = {mask, on, off, thumb};
  // The index is also the z order: mask lowest, then on, off and thumb. Layout follows the loop
  // because it reads all four sprites.
  for (int i = 0; i < 4; ++i) {
    *parts[i] = given[i] ? given[i] : Sprite::create();
    s->addChild(*parts[i], i);
  }
  s->needsLayout();
  s->autorelease();
  return s;
}

void ControlSwitch::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  needsLayout();
  sendActionsForControlEvents(kEventValueChanged);
}

void ControlSwitch::needsLayout() {
  if (!mask_) return;
  Size size = mask_->getContentSize();
  for (Sprite* s : {on_sprite_, off_sprite_}) {
    size.width = std::max(size.width, s->getContentSize().width);
    size.height = std::max(size.height, s->getContentSize().height);
  }
  setContentSize(size);
  const Vec2 centre(size.width / 2.0f, size.height / 2.0f);
  mask_->setPosition(centre);
  on_sprite_->setPosition(centre);
  off_sprite_->setPosition(centre);
  on_sprite_->setVisible(on_);
  off_sprite_->setVisible(!on_);
  // The thumb's edge touches the switch's edge: with a width of 90 and a thumb 30 wide, its centre
  // is at 75 for on and 15 for off.
  thumb_->setPosition(Vec2(on_ ? size.width - thumb_->getContentSize().width / 2.0f
                               : thumb_->getContentSize().width / 2.0f,
                           size.height / 2.0f));
}

bool ControlSwitch::onTouchBegan(const Touch& touch) {
  if (!isTouchInside(touch) || !isEnabled() || !isVisible() || !hasVisibleParents()) return false;
  sendActionsForControlEvents(kEventTouchDown);
  return true;
}

void ControlSwitch::onTouchEnded(const Touch& touch) {
  if (isTouchInside(touch)) {
    // Value changed therefore goes out before touch up inside.
    setOn(!on_);
    sendActionsForControlEvents(kEventTouchUpInside);
  } else {
    sendActionsForControlEvents(kEventTouchUpOutside);
  }
}

}  // namespace engine
