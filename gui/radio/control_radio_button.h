// ControlRadioButton (GUIType 7): a check button with radio behaviour. It joins its group
// (1 unless changed) when it is created and leaves it when destroyed; selecting it resets the
// other selected buttons of its group under the same parent. A touch inside selects it (value
// changed) and a selected button only claims the touch; a tap never deselects.
// Main thread only.
#pragma once

#include "gui/controls/control_check_button.h"
#include "gui/radio/control_radio_protocal.h"

namespace gui {

class ControlRadioButton : public ControlCheckButton, public ControlRadioProtocal {
 public:
  static constexpr int kGUIType = 7;

  static ControlRadioButton* create();
  static ControlRadioButton* create(engine::Node* title, engine::Node* background,
                                    engine::Node* selected_sprite);
  bool initCheckButton(engine::Node* title, engine::Node* background,
                       engine::Node* selected_sprite) override;

  void setGroupID(int group) override;
  int getGroupID() const override { return group_; }
  void resetRadioButton() override { setSelected(false); }
  void setSelected(bool selected) override;

  bool onTouchBegan(const engine::Touch& touch) override;

 protected:
  ControlRadioButton();
  ~ControlRadioButton() override;
  void onTapped() override {}

 private:
  int group_ = 1;
  bool registered_ = false;
};

}  // namespace gui
