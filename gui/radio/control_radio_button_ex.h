// ControlRadioButtonEx (GUIType 8): a button with radio behaviour. Touch down (with the
// global script function "RadioBtnTouchDown" called when the touch-down sound flag is on),
// and a release inside selects it before touch up inside; a release outside sends touch up
// outside and selects nothing. A listener hears of size changes from layout().
// Main thread only.
#pragma once

#include "engine/gui/control_button.h"
#include "gui/radio/control_radio_protocal.h"

namespace gui {

class ControlRadioButtonEx : public engine::ControlButton, public ControlRadioProtocal {
 public:
  static constexpr int kGUIType = 8;

  static ControlRadioButtonEx* create();
  // Either may be null.
  static ControlRadioButtonEx* create(engine::Node* title, engine::Node* background);

  void setGroupID(int group) override;
  int getGroupID() const override { return group_; }
  void resetRadioButton() override { setSelected(false); }
  void setSelected(bool selected) override;
  void setAudioOnTouchDown(bool on) { audio_on_touch_down_ = on; }
  bool getAudioOnTouchDown() const { return audio_on_touch_down_; }
  // Frees the previous listener and keeps this one.
  void registerListener(ControlRadioButtonExListener* listener);
  void removeListener();
  void layout() override;

  bool onTouchBegan(const engine::Touch& touch) override;
  void onTouchMoved(const engine::Touch&) override {}
  void onTouchEnded(const engine::Touch& touch) override;

 protected:
  ControlRadioButtonEx();
  ~ControlRadioButtonEx() override;

 private:
  bool init(engine::Node* title, engine::Node* background);

  bool pushed_ = false;
  bool registered_ = false;
  int group_ = 1;
  ControlRadioButtonExListener* listener_ = nullptr;
  bool audio_on_touch_down_ = true;
};

}  // namespace gui
