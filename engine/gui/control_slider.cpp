/*
 * Turns a touch position into a value and a value into a thumb position and a progress width.
 * Touches and range setters all end in setValue, which clamps to the allowed range, lays out and
 * sends the event only when the value really changes. Layout waits until replacePart has filled
 * all three parts, so in create only the last one triggers it.
 */
#include "engine/gui/control_slider.h"

#include <algorithm>

#include "engine/scene/sprite.h"

namespace engine {

ControlSlider* ControlSlider::create(Sprite* background, Sprite* progress, Sprite* thumb) {
  auto* s = new ControlSlider;
  if (!s->init()) {
    delete s;
    return nullptr;
  }
  s->setBackgroundSprite(background);
  s->setProgressSprite(progress);
  s->setThumbSprite(thumb);
  s->autorelease();
  return s;
}

void ControlSlider::replacePart(Sprite*& part, Sprite* s, int z) {
  if (!s) s = Sprite::create();
  if (part == s) return;
  if (part) removeChild(part, true);
  part = s;
  if (s->getParent()) s->removeFromParent();
  addChild(s, z);
  needsLayout();
}

void ControlSlider::setBackgroundSprite(Sprite* s) { replacePart(background_, s, 0); }
void ControlSlider::setProgressSprite(Sprite* s) { replacePart(progress_, s, 1); }
void ControlSlider::setThumbSprite(Sprite* s) { replacePart(thumb_, s, 2); }

void ControlSlider::setValue(float value) {
  value = std::max(min_allowed_, std::min(value, max_allowed_));
  if (value == value_) return;
  value_ = value;
  needsLayout();
  sendActionsForControlEvents(kEventValueChanged);
}

void ControlSlider::setMinimumValue(float v) {
  min_ = v;
  // The allowed limit is reset as well, so a narrower one has to be set again afterwards. With the
  // initial range 0 to 1 and value 0, a minimum of 5 moves the maximum to 6, and setValue then
  // lifts the value to 5 and sends value changed.
  min_allowed_ = v;
  if (max_ <= min_) max_ = max_allowed_ = min_ + 1.0f;
  setValue(value_);
}

void ControlSlider::setMaximumValue(float v) {
  max_ = v;
  max_allowed_ = v;
  if (max_ <= min_) min_ = min_allowed_ = max_ - 1.0f;
  setValue(value_);
}

void ControlSlider::setMinimumAllowedValue(float v) {
  min_allowed_ = std::max(v, min_);
  setValue(value_);
}

void ControlSlider::setMaximumAllowedValue(float v) {
  max_allowed_ = std::min(v, max_);
  setValue(value_);
}

void ControlSlider::needsLayout() {
  if (!background_ || !thumb_ || !progress_) return;
  Size size = background_->getContentSize();
  setContentSize(size);
  background_->setPosition(Vec2(size.width / 2.0f, size.height / 2.0f));
  // Value 25 in a range of 0 to 100 gives 0.25, which puts the thumb at x 50 on a background 200
  // wide.
  const float t = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0.0f;
  thumb_->setPosition(Vec2(size.width * t, size.height / 2.0f));
  // Anchored at its left edge, the progress part grows to the right when scaled.
  progress_->setAnchorPoint(Vec2(0.0f, 0.5f));
  progress_->setPosition(Vec2(0.0f, size.height / 2.0f));
  progress_->setScaleX(t);
}

void ControlSlider::valueFromTouch(const Touch& touch) {
  const float w = getContentSize().width;
  if (w <= 0.0f) return;
  float t = convertToNodeSpace(touch.location).x / w;
  // A drag past either end counts as the end itself; setValue may then narrow the result further
  // to the allowed range.
  t = std::max(0.0f, std::min(t, 1.0f));
  setValue(min_ + t * (max_ - min_));
}

bool ControlSlider::onTouchBegan(const Touch& touch) {
  if (!isTouchInside(touch) || !isEnabled() || !isVisible() || !hasVisibleParents()) return false;
  dragging_ = true;
  setHighlighted(true);
  valueFromTouch(touch);
  sendActionsForControlEvents(kEventTouchDown);
  return true;
}

void ControlSlider::onTouchMoved(const Touch& touch) {
  if (dragging_) valueFromTouch(touch);
}

void ControlSlider::onTouchEnded(const Touch& touch) {
  if (dragging_) valueFromTouch(touch);
  dragging_ = false;
  setHighlighted(false);
}

}  // namespace engine
