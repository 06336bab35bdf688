// ControlRadioProtocal: what both radio buttons offer their group (the spelling is the one
// the scripts know).
#pragma once

namespace gui {

class ControlRadioProtocal {
 public:
  virtual ~ControlRadioProtocal() = default;
  virtual void setGroupID(int group) = 0;
  virtual int getGroupID() const = 0;
  virtual void resetRadioButton() = 0;
};

// Told when a ControlRadioButtonEx changes size; it disposes of itself in free().
class ControlRadioButtonExListener {
 public:
  virtual ~ControlRadioButtonExListener() = default;
  virtual void onSizeChanged() = 0;
  virtual void free() = 0;
};

}  // namespace gui
