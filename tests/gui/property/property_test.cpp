// The property text forms and the property sets, through the names documents use.
#include <gtest/gtest.h>

#include <string>

#include "engine/gui/control_button.h"
#include "engine/gui/edit_box.h"
#include "engine/gui/table_view.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/label_ttf.h"
#include "gui/factory/control_factory_manager.h"
#include "gui/parts/image_sprite.h"
#include "gui/property/control_property_manager.h"
#include "gui/property/property_text_forms.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using gui::ControlFactoryManager;
using gui::ControlPropertyManager;

// Checks the text forms in two layers. The first tests call the parse and write functions
// directly; the later ones send the same kind of text through property sets to real controls. In
// those, a control is made by the factory for its type number, and its GUIType then selects the
// property set, so the number passed to make() decides both the class and the properties
// available. Factories and sets come from shared managers.
TEST(PropertyTextForms, ParseAsTheFormsSay) {
  // "trueish" passes and "TRUE" does not: text after the word is tolerated, a different case is
  // not.
  struct {
    const char* text;
    bool value;
  } bools[] = {{"yes", true}, {"1", true},      {"true", true}, {"trueish", true}, {"no", false},
               {"0", false},  {"false", false}, {"off", false}, {"", false},       {"TRUE", false}};
  for (const auto& b : bools) EXPECT_EQ(gui::parseBool(b.text), b.value) << b.text;

  // Malformed text gives zero for both coordinates, so "{10}" does not keep its 10. Spaces around
  // the numbers and text after the closing brace are accepted. The fractions used are exact in
  // binary, which allows comparing with EXPECT_EQ.
  struct {
    const char* text;
    float x, y;
  } points[] = {{"{10,20}", 10, 20}, {"{120, 48.5}", 120, 48.5f},
                {"10,20", 0, 0},     {"{10}", 0, 0},
                {"{,5}", 0, 0},      {"{1,2,3}", 0, 0},
                {"{a, 2}", 0, 0},    {" {-3.5 , 7 } tail", -3.5f, 7}};
  for (const auto& p : points) {
    engine::Vec2 v = gui::parsePoint(p.text);
    EXPECT_EQ(v.x, p.x) << p.text;
    EXPECT_EQ(v.y, p.y) << p.text;
  }
  engine::Rect r = gui::parseRect("{{1, 2},{30, 40}}");
  EXPECT_EQ(r.origin.x, 1);
  EXPECT_EQ(r.size.height, 40);
  // A missing size part leaves the width at 0 instead of reading past the origin.
  EXPECT_EQ(gui::parseRect("{{1, 2}}").size.width, 0);

  // Reading stops at the first character that is not a digit, and gives 0 when there is no number
  // at the start.
  EXPECT_EQ(gui::parseInt("42abc"), 42);
  EXPECT_EQ(gui::parseInt("abc"), 0);
  EXPECT_FLOAT_EQ(gui::parseReal("2.5"), 2.5f);
  EXPECT_EQ(gui::parseReal("x"), 0.0f);
}

// The digits run alpha, red, green, blue: in FF00FF00 the first FF is alpha and the second is
// green. parseRGB drops the alpha, skips leading spaces, takes lower-case digits, and gives black
// for text without hex digits.
TEST(PropertyTextForms, ColoursIgnoreOrKeepTheAlphaDigits) {
  struct {
    const char* text;
    engine::Color3B rgb;
  } cases[] = {{"FF00FF00", {0, 255, 0}},
               {"00FF0000", {255, 0, 0}},
               {"zz", {0, 0, 0}},
               {"  ff0000ff", {0, 0, 255}}};
  for (const auto& c : cases) {
    engine::Color3B got = gui::parseRGB(c.text);
    EXPECT_TRUE(got.r == c.rgb.r && got.g == c.rgb.g && got.b == c.rgb.b) << c.text;
  }
  engine::Color4B a = gui::parseRGBA("804F2700");
  EXPECT_EQ(a.a, 0x80);
  EXPECT_EQ(a.r, 0x4F);
  // A colour without alpha is written with FF in front, so the text always has eight digits.
  EXPECT_EQ(gui::writeRGB(engine::Color3B(1, 2, 3)), "FF010203");
  EXPECT_EQ(gui::writeRGBA(engine::Color4B(1, 2, 3, 4)), "04010203");
  // Points are written with one decimal, while whole sizes and rectangles are written without any.
  EXPECT_EQ(gui::writePoint(engine::Vec2(120, 48.5f)), "{120.0, 48.5}");
  EXPECT_EQ(gui::writeSize(engine::Size(3, 4)), "{3, 4}");
  EXPECT_EQ(gui::writeRect(engine::Rect(1, 2, 3, 4)), "{{1, 2},{3, 4}}");
}

class PropertySetTest : public guitest::GuiTest {
 protected:
  // Returns the base type. Callers cast it statically, so the number must match the class they
  // cast to: 5 for ControlButton, 9 for EditBox, 12 for TableView.
  engine::Node* make(int type) {
    return ControlFactoryManager::shareControlFactoryMgr()->getFactory(type)->CreateControl();
  }
  // The set is chosen by the node's own GUIType, so the node needs a type that has a property set.
  std::string get(engine::Node* n, const char* name) {
    return ControlPropertyManager::sharePropManger()
        ->getPropertySet(n->getGUIType())
        ->getProperty(n, name);
  }
  void set(engine::Node* n, const char* name, const char* value) {
    ControlPropertyManager::sharePropManger()
        ->getPropertySet(n->getGUIType())
        ->setProperty(n, name, value);
  }
};

TEST_F(PropertySetTest, NodePropertiesReadBackInTheirForms) {
  engine::Node* button = make(5);
  struct {
    const char* text;
    bool visible;
  } visible[] = {{"yes", true}, {"1", true},      {"true", true}, {"no", false},
                 {"0", false},  {"false", false}, {"off", false}};
  for (const auto& v : visible) {
    // Starts from the opposite value, so a setter that did nothing would fail the check.
    button->setVisible(!v.visible);
    set(button, "Visible", v.text);
    EXPECT_EQ(button->isVisible(), v.visible) << v.text;
  }
  set(button, "Position", "{120, 48.5}");
  EXPECT_EQ(get(button, "Position"), "{120.0, 48.5}");
  EXPECT_FALSE(ControlPropertyManager::sharePropManger()->getPropertySet(5)->isPropertyDefault(
      button, "Position"));
  set(button, "Position", "10,20");
  // Text that does not parse moves the control to the origin; the earlier position is not kept.
  EXPECT_EQ(button->getPosition(), engine::Vec2(0, 0));
  set(button, "Color", "00FF0000");
  // The 00 alpha given above is lost, and the colour reads back with FF.
  EXPECT_EQ(get(button, "Color"), "FFFF0000");
  EXPECT_EQ(get(make(12), "Type"), "TableView");
  EXPECT_EQ(get(button, "TouchPriority"), "0");
  // A child tagged -3 follows the content size.
  engine::Node* inner = engine::Node::create();
  button->addChild(inner, 0, -3);
  set(button, "ContentSize", "{40, 30}");
  EXPECT_EQ(inner->getContentSize().width, 40);
}

// The two margins are set through separate properties, and each must leave the other as it was:
// from 8 and 2, to 12 and 2, to 12 and 5.
TEST_F(PropertySetTest, ButtonMarginsAndEditBoxModes) {
  auto* button = static_cast<engine::ControlButton*>(make(5));
  EXPECT_EQ(button->getHorizontalOrigin(), 8);
  EXPECT_EQ(button->getVerticalMargin(), 2);
  set(button, "HorizontalMargin", "12");
  EXPECT_EQ(button->getHorizontalOrigin(), 12);
  EXPECT_EQ(button->getVerticalMargin(), 2);
  set(button, "VerticalMargin", "5");
  EXPECT_EQ(button->getHorizontalOrigin(), 12);
  EXPECT_EQ(button->getVerticalMargin(), 5);
  set(button, "StateNormalTitle", "OK");
  EXPECT_EQ(get(button, "StateNormalTitle"), "OK");
  ASSERT_NE(dynamic_cast<engine::LabelTTF*>(button->getTitleLabel()), nullptr);
  set(button, "TitleStrokeEnable", "true");
  EXPECT_EQ(get(button, "TitleStrokeEnable"), "true");

  auto* edit = static_cast<engine::EditBox*>(make(9));
  set(edit, "InputMode", "kEditBoxInputModeNumeric");
  // The setter reads a number, so a mode name ends as 0. The getter writes the name, so 2 reads
  // back as text.
  EXPECT_EQ(edit->getInputMode(), 0);
  set(edit, "InputMode", "2");
  EXPECT_EQ(get(edit, "InputMode"), "kEditBoxInputModeNumeric");
  set(edit, "InputFlag", "nonsense");
  EXPECT_EQ(edit->getInputFlag(), 0);
  set(edit, "MaxLength", "3");
  set(edit, "Text", "h\xC3\xA9llo");
  // The limit counts characters: three bytes would have ended after the accented letter, without
  // the l.
  EXPECT_EQ(edit->getText(), "h\xC3\xA9l");  // three characters, four bytes
}

TEST_F(PropertySetTest, ChoicesAndDefaultsPerSet) {
  auto* label = static_cast<engine::LabelTTF*>(make(3));
  set(label, "VerticalAlignment", "kVerticalTextAlignmentBottom");
  set(label, "HorizontalAlignment", "kTextAlignmentRight");
  set(label, "HorizontalAlignment", "sideways");  // unknown: unchanged
  EXPECT_EQ(get(label, "HorizontalAlignment"), "kTextAlignmentRight");
  EXPECT_EQ(get(label, "VerticalAlignment"), "kVerticalTextAlignmentBottom");
  auto* table = static_cast<engine::TableView*>(make(12));
  set(table, "Direction", "kScrollViewDirectionHorizontal");
  set(table, "Direction", "diagonal");
  // An unknown direction leaves the earlier choice in place, as with the label's alignment.
  EXPECT_EQ(table->getDirection(), engine::TableView::kHorizontal);
  ControlPropertyManager* pm = ControlPropertyManager::sharePropManger();
  // The same property has a different default in each of these sets, so a default must be asked of
  // the set for the control's type.
  EXPECT_EQ(pm->getPropertySet(1)->getPropertyDefault("TouchEnabled"), "false");
  EXPECT_EQ(pm->getPropertySet(5)->getPropertyDefault("TouchEnabled"), "true");
  EXPECT_EQ(pm->getPropertySet(1)->getPropertyHelp("Enabled"),
            "Property to get/set control enabled");
  EXPECT_EQ(pm->getPropertySet(16)->getPropertyHelp("Position"),
            "Property to get/set control Position");
  EXPECT_FALSE(pm->getPropertySet(16)->isPropertyPresent("Style"));
  // Type 7 has its own group and sprite properties but lacks ZoomOnTouchDown, so sets differ in
  // their names as well as their defaults.
  EXPECT_TRUE(pm->getPropertySet(7)->isPropertyPresent("GroupIDProperty"));
  EXPECT_TRUE(pm->getPropertySet(7)->isPropertyPresent("SelectedSprite"));
  EXPECT_FALSE(pm->getPropertySet(7)->isPropertyPresent("ZoomOnTouchDown"));
  testsupport::LogCapture log;
  // A null property is refused with false and a log line, not a crash.
  EXPECT_FALSE(pm->getPropertySet(16)->addProperty(nullptr));
  EXPECT_TRUE(log.contains("The given Property object pointer is invalid."));
}

TEST_F(PropertySetTest, ImageTakesAFileAndKeepsItsText) {
  std::vector<std::uint8_t> red(4 * 4 * 4, 255);
  engine::Texture2D* tex = engine::Texture2D::createWithRGBA(red.data(), 4, 4);
  ASSERT_NE(tex, nullptr);
  auto* sprite = static_cast<gui::ImageSprite*>(make(2));
  testsupport::LogCapture log;
  set(sprite, "Image", "no_such_file.png");
  // A failed load leaves no frame, yet the text is kept, so a copy of the control can still be
  // given the same image name.
  EXPECT_EQ(sprite->getSpriteFrame(), nullptr);
  EXPECT_EQ(get(sprite, "Image"), "no_such_file.png");
  EXPECT_TRUE(log.mentions("[gui] cannot load the image no_such_file.png"));
  set(sprite, "Image", "items:icon");  // a resource image: the text reads back as given
  EXPECT_EQ(get(sprite, "Image"), "items:icon");
}

}  // namespace
