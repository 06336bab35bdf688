// The factories and keywords of the control kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/scene/node.h"
#include "gui/factory/control_factory_manager.h"
#include "tests/gui/gui_fixture.h"

namespace {

using gui::ControlFactoryManager;

// The fixture releases the factory manager after each test, so a registration changed or removed
// in one test does not reach the next.
class FactoryTest : public guitest::GuiTest {};

TEST_F(FactoryTest, EveryKindHasItsFactoryNameAndKeyword) {
  ControlFactoryManager* f = ControlFactoryManager::shareControlFactoryMgr();
  // Type numbers link two separate tables: factory by type and type by keyword. The names may
  // differ, as for type 12, whose factory is "TableView" but whose keyword is "ControlScrollView".
  struct {
    int type;
    const char* factory;
    const char* keyword;  // null: none
  } kinds[] = {{1, "Control", "Control"},
               {2, "SpriteUI", "SpriteUI"},
               {3, "LabelTTF", "LabelTTF"},
               {4, "Scale9SpriteUI", "Scale9SpriteUI"},
               {5, "ControlButton", "ControlButton"},
               {6, "ControlCheckButton", "ControlCheckButton"},
               {7, "ControlRadioButton", "ControlRadioButton"},
               {8, "ControlRadioButtonEx", "ControlRadioButtonEx"},
               {9, "EditBox", "EditBox"},
               {10, "ControlSwitch", nullptr},
               {11, "ControlSlider", "ControlSlider"},
               {12, "TableView", "ControlScrollView"},
               {15, "ControlRichLabel", "ControlRichLabel"},
               {16, "Node", "Node"}};
  for (const auto& k : kinds) {
    ASSERT_NE(f->getFactory(k.type), nullptr) << k.type;
    EXPECT_STREQ(f->getNameByType(k.type), k.factory);
    if (k.keyword) EXPECT_EQ(f->getTypeByName(k.keyword), k.type) << k.keyword;
    engine::Node* made = f->getFactory(k.type)->CreateControl();
    ASSERT_NE(made, nullptr) << k.factory;
    // The created node must report the same number its factory is registered under.
    EXPECT_EQ(made->getGUIType(), k.type);
  }
  // 0 is the answer for an unknown keyword. Factory names do not count as keywords, so both of
  // these give 0.
  EXPECT_EQ(f->getTypeByName("ControlSwitch"), 0);
  EXPECT_EQ(f->getTypeByName("TableView"), 0);
  EXPECT_EQ(f->getTypeByName("controlbutton"), 0);  // keywords are case-sensitive
  // Types 1 to 12 plus 15 and 16 make 14; 13 is a gap and has no name.
  EXPECT_EQ(f->getRegisterTypeArray().size(), 14u);
  EXPECT_EQ(f->getNameByType(13), nullptr);
}

TEST_F(FactoryTest, TheFirstRegistrationWins) {
  ControlFactoryManager* f = ControlFactoryManager::shareControlFactoryMgr();
  gui::UIBaseFactory* before = f->getFactory(5);
  f->AddTypeFactory(5, gui::createFactoryForType(16));  // deleted, the old one stays
  EXPECT_EQ(f->getFactory(5), before);
  // Keywords follow the same rule: the second registration is ignored, and the name still gives 5
  // instead of 16.
  f->AddNameType("ControlButton", 16);
  EXPECT_EQ(f->getTypeByName("ControlButton"), 5);
  f->RemoveFactory(5);
  EXPECT_EQ(f->getFactory(5), nullptr);
  // 14 - 1 = 13, which also shows that the refused registration above added no second entry for
  // type 5.
  EXPECT_EQ(f->getRegisterTypeArray().size(), 13u);
}

}  // namespace
