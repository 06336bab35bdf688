// EditBox: a button that holds an entered text. A tap (touch up inside) gives it the focus;
// the platform's keyboard then hands the finished text to the focused box (deliverText: the
// runner's input file plays the keyboard). The text is cut at the maximum length, counted in
// UTF-8 characters (0: no limit); the box shows it, or the placeholder while it is empty, with
// one '*' per character for the password flag. A delivered text sends value changed.
// Main thread only.
#pragma once

#include <string>

#include "engine/gui/control_button.h"

namespace engine {

class LabelTTF;

class EditBox : public ControlButton {
 public:
  enum InputFlag {
    kInputFlagPassword = 0,
    kInputFlagSensitive = 1,
    kInputFlagInitialCapsWord = 2,
    kInputFlagInitialCapsSentence = 3,
    kInputFlagInitialCapsAllCharacters = 4,
  };
  // Input modes 0..6 (any, e-mail address, numeric, phone number, URL, decimal, single line)
  // and return types 0..4 (default, done, send, search, go) are kept for the keyboard.

  // background: a 9-slice sprite or null. Autoreleased.
  static EditBox* create(const Size& size, Node* background);

  void setText(const std::string& text);
  const std::string& getText() const { return text_; }
  void setPlaceHolder(const std::string& text);
  const std::string& getPlaceHolder() const { return placeholder_; }
  void setInputFlag(int flag);
  int getInputFlag() const { return input_flag_; }
  void setInputMode(int mode) { input_mode_ = mode; }
  int getInputMode() const { return input_mode_; }
  void setReturnType(int type) { return_type_ = type; }
  int getReturnType() const { return return_type_; }
  void setMaxLength(int length);
  int getMaxLength() const { return max_length_; }
  void setFontColor(const Color3B& color);

  // The box that has the focus, or null.
  static EditBox* getFocused();
  // Gives the text to the focused box; false when none has the focus.
  static bool deliverText(const std::string& text);

  // The box keeps the size it is given (it becomes the preferred size).
  void setContentSize(const Size& size) override;
  void onTouchEnded(const Touch& touch) override;
  void onExit() override;

 protected:
  EditBox() = default;
  ~EditBox() override;

 private:
  void refresh();

  LabelTTF* shown_ = nullptr;  // child
  std::string text_;
  std::string placeholder_;
  int input_flag_ = kInputFlagSensitive;
  int input_mode_ = 6;
  int return_type_ = 0;
  int max_length_ = 0;
};

}  // namespace engine
