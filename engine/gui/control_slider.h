// ControlSlider: a control picking a value between a minimum and a maximum by dragging its
// thumb along its background; the progress part shows the part below the value. The value is
// clamped to the allowed range, which lies inside [minimum, maximum]. Any of the three parts
// may be missing (an empty sprite). A change sends value changed. Main thread only.
#pragma once

#include "engine/gui/control.h"

namespace engine {

class Sprite;

class ControlSlider : public Control {
 public:
  // The parts are retained as children; null parts become empty sprites.
  static ControlSlider* create(Sprite* background, Sprite* progress, Sprite* thumb);

  void setValue(float value);
  float getValue() const { return value_; }
  void setMinimumValue(float v);
  float getMinimumValue() const { return min_; }
  void setMaximumValue(float v);
  float getMaximumValue() const { return max_; }
  void setMinimumAllowedValue(float v);
  float getMinimumAllowedValue() const { return min_allowed_; }
  void setMaximumAllowedValue(float v);
  float getMaximumAllowedValue() const { return max_allowed_; }

  void setBackgroundSprite(Sprite* s);
  Sprite* getBackgroundSprite() const { return background_; }
  void setProgressSprite(Sprite* s);
  Sprite* getProgressSprite() const { return progress_; }
  void setThumbSprite(Sprite* s);
  Sprite* getThumbSprite() const { return thumb_; }

  void needsLayout() override;
  bool onTouchBegan(const Touch& touch) override;
  void onTouchMoved(const Touch& touch) override;
  void onTouchEnded(const Touch& touch) override;

 protected:
  ControlSlider() = default;

 private:
  void replacePart(Sprite*& part, Sprite* s, int z);
  void valueFromTouch(const Touch& touch);

  Sprite* background_ = nullptr;
  Sprite* progress_ = nullptr;
  Sprite* thumb_ = nullptr;
  float value_ = 0.0f;
  float min_ = 0.0f;
  float max_ = 1.0f;
  float min_allowed_ = 0.0f;
  float max_allowed_ = 1.0f;
  bool dragging_ = false;
};

}  // namespace engine
