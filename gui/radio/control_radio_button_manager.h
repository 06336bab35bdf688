// ControlRadioButtonManager: the radio groups. Each group number keeps the list of its
// controls (not retained: a control leaves its group when it is destroyed); a control is in
// the list once for each registration. Selecting a control resets the other selected controls
// of its group that have the same parent node; controls without a parent neither reset others
// nor are reset. Main thread only; created on first use, released at application end.
#pragma once

#include <map>
#include <vector>

namespace engine {
class Control;
}

namespace gui {

class ControlRadioButtonManager {
 public:
  static ControlRadioButtonManager* sharedRadioManager();
  static void releaseInstance();

  void registerRadioButton(int group, engine::Control* control);
  // The first occurrence; unknown groups and controls change nothing.
  void removeRadioButton(int group, engine::Control* control);
  void selectRadioButton(int group, engine::Control* control);
  // The group's controls, in registration order.
  std::vector<engine::Control*> getGroup(int group) const;

 private:
  std::map<int, std::vector<engine::Control*>> groups_;
};

}  // namespace gui
