// ControlSwitch: an on/off control drawn from a mask, an on picture, an off picture and a
// thumb; a tap inside toggles it and sends value changed. Missing pictures leave empty
// sprites (the switch still works). Main thread only.
#pragma once

#include "engine/gui/control.h"

namespace engine {

class Sprite;

class ControlSwitch : public Control {
 public:
  // Each is retained as a child; null becomes an empty sprite.
  static ControlSwitch* create(Sprite* mask, Sprite* on, Sprite* off, Sprite* thumb);

  void setOn(bool on);
  bool isOn() const { return on_; }
  void needsLayout() override;

  bool onTouchBegan(const Touch& touch) override;
  void onTouchEnded(const Touch& touch) override;

 protected:
  ControlSwitch() = default;

 private:
  Sprite* mask_ = nullptr;
  Sprite* on_sprite_ = nullptr;
  Sprite* off_sprite_ = nullptr;
  Sprite* thumb_ = nullptr;
  bool on_ = true;
};

}  // namespace engine
