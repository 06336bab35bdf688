// UIBaseFactory and the factories of every control kind (GUIType) a layout can make. Each
// factory makes a fresh autoreleased control of its kind with the kind's GUIType set; the
// factory name is what the "Type" property reads back. Main thread only.
#pragma once

#include <string>

namespace engine {
class Node;
}

namespace gui {

class UIBaseFactory {
 public:
  explicit UIBaseFactory(const char* name) : name_(name) {}
  virtual ~UIBaseFactory() = default;
  virtual engine::Node* CreateControl() = 0;
  virtual void DestroyControl(engine::Node* node);
  const std::string& getName() const { return name_; }

 private:
  std::string name_;
};

// The factories, by GUIType: 1 Control, 2 SpriteUI, 3 LabelTTF, 4 Scale9SpriteUI,
// 5 ControlButton, 6 ControlCheckButton, 7 ControlRadioButton, 8 ControlRadioButtonEx,
// 9 EditBox, 10 ControlSwitch, 11 ControlSlider, 12 TableView, 15 ControlRichLabel, 16 Node.
// Null for a type without one.
UIBaseFactory* createFactoryForType(int gui_type);

}  // namespace gui
