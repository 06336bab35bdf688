/*
 * Implements a check box as a button whose box, selection mark and title stand side by side. Every
 * change of mark or spacing ends in needsLayout, which measures the parts, resizes the control and
 * shows the mark according to isSelected. A touch that begins and ends inside flips the selection
 * and reports the new value before the ordinary touch-up event.
 */
#include "gui/controls/control_check_button.h"

#include <algorithm>

namespace gui {

ControlCheckButton::ControlCheckButton() { setGUIType(kGUIType); }

ControlCheckButton* ControlCheckButton::create() { return create(nullptr, nullptr, nullptr); }

// The result is autoreleased, so a caller that wants to keep it must retain it or add it to a
// parent.
ControlCheckButton* ControlCheckButton::create(engine::Node* title, engine::Node* background,
                                               engine::Node* selected_sprite) {
  auto* b = new ControlCheckButton;
  if (!b->initCheckButton(title, background, selected_sprite)) {
    delete b;
    return nullptr;
  }
  b->autorelease();
  return b;
}

bool ControlCheckButton::initCheckButton(engine::Node* title, engine::Node* background,
                                         engine::Node* selected_sprite) {
  if (!initWithTitleAndBackground(title, background)) return false;
  setZoomOnTouchDown(false);
  setSelectedSprite(selected_sprite);
  return true;
}

void ControlCheckButton::setSelectedSprite(engine::Node* sprite) {
  // Without this check, setting the current sprite again would remove it, with cleanup, before
  // adding it back.
  if (sprite == selected_sprite_) return;
  if (selected_sprite_) removeChild(selected_sprite_, true);
  selected_sprite_ = sprite;
  if (sprite) {
    // A node can have only one parent, so it leaves the old one first.
    if (sprite->getParent()) sprite->removeFromParent();
    addChild(sprite, 0);
  }
  needsLayout();
}

void ControlCheckButton::setTextInterval(int interval) {
  text_interval_ = interval;
  needsLayout();
}

void ControlCheckButton::setTitleBMFontForState(const std::string& font_file, int state) {
  bm_fonts_[state] = font_file;
}

// An entry for the state itself wins, then the one for kStateNormal, then an empty string. Using
// find keeps a lookup from adding entries.
std::string ControlCheckButton::getTitleBMFontForState(int state) const {
  auto it = bm_fonts_.find(state);
  if (it == bm_fonts_.end()) it = bm_fonts_.find(kStateNormal);
  return it == bm_fonts_.end() ? std::string() : it->second;
}

void ControlCheckButton::needsLayout() {
  // The button shows the state's title and box and sets its colours; then the parts go side
  // by side instead of on top of each other.
  engine::ControlButton::needsLayout();
  engine::Node* box = getBackgroundSprite();
  engine::Node* title = getTitleLabel();
  engine::Size box_size = box ? box->getContentSize() : engine::Size();
  if (selected_sprite_) {
    const engine::Size& s = selected_sprite_->getContentSize();
    box_size.width = std::max(box_size.width, s.width);
    box_size.height = std::max(box_size.height, s.height);
  }
  // With a 20x20 box, a 24x18 mark, a 50x16 title and an interval of 6, the shared box area is
  // 24x20 and the control 80x20. Box and mark are centred at x = 12, and the title starts at x =
  // 30.
  engine::Size title_size = title ? title->getContentSize() : engine::Size();
  const float gap = title ? float(text_interval_) : 0.0f;
  engine::Size size(box_size.width + gap + title_size.width,
                    std::max(box_size.height, title_size.height));
  // The qualified call goes directly to Node's version, past any override in the button classes.
  engine::Node::setContentSize(size);
  const float mid = size.height / 2.0f;
  if (box) {
    box->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    box->setPosition(engine::Vec2(box_size.width / 2.0f, mid));
  }
  if (selected_sprite_) {
    selected_sprite_->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    selected_sprite_->setPosition(engine::Vec2(box_size.width / 2.0f, mid));
    selected_sprite_->setVisible(isSelected());
  }
  if (title) {
    title->setAnchorPoint(engine::Vec2(0.0f, 0.5f));
    title->setPosition(engine::Vec2(box_size.width + gap, mid));
  }
}

bool ControlCheckButton::onTouchBegan(const engine::Touch& touch) {
  if (!isTouchInside(touch) || !isEnabled() || !isVisible() || !hasVisibleParents()) return false;
  setPushed(true);
  setHighlighted(true);
  sendActionsForControlEvents(kEventTouchDown);
  return true;
}

void ControlCheckButton::onTouchMoved(const engine::Touch& touch) {
  // Leaving the control drops only the highlight; it stays pushed, so sliding back in lights it
  // again.
  if (isPushed()) setHighlighted(isTouchInside(touch));
}

void ControlCheckButton::onTouchEnded(const engine::Touch& touch) {
  setPushed(false);
  setHighlighted(false);
  if (isTouchInside(touch)) {
    // A handler may drop the last reference to the button; the extra one keeps it alive until both
    // events are sent.
    retain();
    onTapped();
    sendActionsForControlEvents(kEventTouchUpInside);
    release();
  } else {
    sendActionsForControlEvents(kEventTouchUpOutside);
  }
}

void ControlCheckButton::onTapped() {
  // Flipped before the event goes out, so a handler that calls isSelected gets the new value.
  setSelected(!isSelected());
  sendActionsForControlEvents(kEventValueChanged);
}

}  // namespace gui
