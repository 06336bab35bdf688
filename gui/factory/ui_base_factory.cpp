/*
 * Makes the factories that turn a GUIType into a live control. One private class serves each kind:
 * it holds a creation function and stamps the number on what that function returns. Later code
 * goes by the stamp, since layout parsing and tree copying pick property sets, and copying also
 * factories, from the node's GUIType. A new kind needs a case here and its number in
 * ControlFactoryManager's type list, plus a keyword if layouts are to name it.
 */
#include "gui/factory/ui_base_factory.h"

#include <functional>

#include "engine/gui/control.h"
#include "engine/gui/control_button.h"
#include "engine/gui/control_slider.h"
#include "engine/gui/control_switch.h"
#include "engine/gui/edit_box.h"
#include "engine/gui/table_view.h"
#include "engine/scene/label_ttf.h"
#include "engine/scene/sprite.h"
#include "gui/controls/control_check_button.h"
#include "gui/parts/image_sprite.h"
#include "gui/radio/control_radio_button.h"
#include "gui/radio/control_radio_button_ex.h"
#include "gui/rich/control_rich_label.h"

namespace gui {

// Detaches the node instead of deleting it: nodes are reference counted, so one that something
// else retains lives on.
void UIBaseFactory::DestroyControl(engine::Node* node) {
  if (node) node->removeFromParent();
}

namespace {

class FunctionFactory : public UIBaseFactory {
 public:
  FunctionFactory(const char* name, int type, std::function<engine::Node*()> make)
      : UIBaseFactory(name), type_(type), make_(std::move(make)) {}
  engine::Node* CreateControl() override {
    engine::Node* n = make_();
    // Creation may fail, and the null is passed on for callers to test. A node left at GUIType 0
    // would be refused by CopyControlRecursive.
    if (n) n->setGUIType(type_);
    return n;
  }

 private:
  int type_;
  std::function<engine::Node*()> make_;
};

engine::Sprite* switchPart(const char* file) {
  // The switch pictures are optional: a missing one leaves an empty part.
  engine::Sprite* s = ImageSprite::create(file);
  return s;
}

}  // namespace

// The caller owns the result; AddTypeFactory takes it over. The number is given twice in a case,
// as label and as constructor argument, and the two must agree: the label picks the factory, the
// argument marks its controls.
UIBaseFactory* createFactoryForType(int type) {
  switch (type) {
    case 1:
      return new FunctionFactory("Control", 1, [] { return engine::Control::create(); });
    case 2:
      return new FunctionFactory("SpriteUI", 2, [] { return ImageSprite::create(); });
    case 3:
      // The label starts out with the text "demo" until its text is set.
      return new FunctionFactory("LabelTTF", 3,
                                 [] { return engine::LabelTTF::create("demo", "Arial", 24.0f); });
    case 4:
      return new FunctionFactory("Scale9SpriteUI", 4, [] { return ImageScale9Sprite::create(); });
    case 5:
      return new FunctionFactory("ControlButton", 5,
                                 [] { return engine::ControlButton::create(); });
    case 6:
      return new FunctionFactory("ControlCheckButton", 6,
                                 [] { return ControlCheckButton::create(); });
    case 7:
      return new FunctionFactory("ControlRadioButton", 7,
                                 [] { return ControlRadioButton::create(); });
    case 8:
      return new FunctionFactory("ControlRadioButtonEx", 8,
                                 [] { return ControlRadioButtonEx::create(); });
    case 9:
      return new FunctionFactory("EditBox", 9, [] {
        return engine::EditBox::create(engine::Size(), ImageScale9Sprite::create());
      });
    case 10:
      return new FunctionFactory("ControlSwitch", 10, [] {
        return engine::ControlSwitch::create(
            switchPart("extensions/switch-mask.png"), switchPart("extensions/switch-on.png"),
            switchPart("extensions/switch-off.png"), switchPart("extensions/switch-thumb.png"));
      });
    case 11:
      return new FunctionFactory("ControlSlider", 11, [] {
        return engine::ControlSlider::create(ImageSprite::create(), ImageSprite::create(),
                                             ImageSprite::create());
      });
    case 12:
      return new FunctionFactory("TableView", 12,
                                 [] { return engine::TableView::create(engine::Size()); });
    case 15:
      return new FunctionFactory("ControlRichLabel", 15, [] { return ControlRichLabel::create(); });
    case 16:
      return new FunctionFactory("Node", 16, [] { return engine::Node::create(); });
    default:
      return nullptr;
  }
}

}  // namespace gui
