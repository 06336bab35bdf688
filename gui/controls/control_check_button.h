// ControlCheckButton (GUIType 6): a box with a check mark and a title beside it. The box is
// the background of the current state, the check mark (the selected sprite) shows over it
// while the button is selected, and the title sits to the right of the box, the text interval
// away. A tap (touch up inside) toggles the selection and sends value changed before touch up
// inside; ControlRadioButton changes what a tap does (onTapped).
// Main thread only.
#pragma once

#include "engine/gui/control_button.h"

namespace gui {

class ControlCheckButton : public engine::ControlButton {
 public:
  static constexpr int kGUIType = 6;

  static ControlCheckButton* create();
  // Any may be null.
  static ControlCheckButton* create(engine::Node* title, engine::Node* background,
                                    engine::Node* selected_sprite);
  virtual bool initCheckButton(engine::Node* title, engine::Node* background,
                               engine::Node* selected_sprite);

  void setSelectedSprite(engine::Node* sprite);
  engine::Node* getSelectedSprite() const { return selected_sprite_; }
  void setBackgroundSprite(engine::Node* sprite) {
    setBackgroundSpriteForState(sprite, kStateNormal);
  }
  void setTitleLabel(engine::Node* label) { setTitleLabelForState(label, kStateNormal); }
  void setTextInterval(int interval);
  int getTextInterval() const { return text_interval_; }
  void setTitleBMFontForState(const std::string& font_file, int state);
  std::string getTitleBMFontForState(int state) const;

  void needsLayout() override;
  bool onTouchBegan(const engine::Touch& touch) override;
  void onTouchMoved(const engine::Touch& touch) override;
  void onTouchEnded(const engine::Touch& touch) override;

 protected:
  ControlCheckButton();
  // What a tap does: the check button toggles.
  virtual void onTapped();

 private:
  engine::Node* selected_sprite_ = nullptr;  // child
  int text_interval_ = 2;
  std::map<int, std::string> bm_fonts_;
};

}  // namespace gui
