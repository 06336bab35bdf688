// Radio groups: exclusivity under one parent, group changes, and the two controls' touches.
#include <gtest/gtest.h>

#include <vector>

#include "engine/gui/control_button.h"
#include "engine/scene/label_ttf.h"
#include "gui/controls/control_check_button.h"
#include "gui/radio/control_radio_button.h"
#include "gui/radio/control_radio_button_ex.h"
#include "gui/radio/control_radio_button_manager.h"
#include "tests/gui/gui_fixture.h"

namespace {

using gui::ControlRadioButton;
using gui::ControlRadioButtonEx;

// Exercises radio buttons through setSelected() and through simulated touches. Selecting a button
// clears those that share both its parent and its group number, which the shared manager tracks.
// The radio() helper adds each button to a given parent, and centre() turns its middle into the
// world coordinates that tap() and touch() take. A check button and the Ex variant are then
// compared on how they react to taps.
class RadioTest : public guitest::GuiTest {
 protected:
  // The buttons start in group 1, so those made for the same parent exclude one another without
  // further setup.
  ControlRadioButton* radio(engine::Node* parent, float x = 0, float y = 0) {
    ControlRadioButton* r =
        ControlRadioButton::create(engine::LabelTTF::create("opt", "", 20), nullptr, nullptr);
    r->setPosition(engine::Vec2(x, y));
    parent->addChild(r);
    return r;
  }
  // Works from the current position and parents, so call it after the node is placed.
  engine::Vec2 centre(engine::Node* n) {
    return n->convertToWorldSpace(
        engine::Vec2(n->getContentSize().width / 2, n->getContentSize().height / 2));
  }
};

TEST_F(RadioTest, SelectingOneDeselectsTheOthersUnderTheSameParent) {
  std::vector<ControlRadioButton*> r = {radio(scene), radio(scene), radio(scene)};
  int changes = 0;
  // The handler sits on the button that is selected twice below, so a notification sent from
  // setSelected would be counted.
  r[1]->addHandler(engine::Control::kEventValueChanged, [&](engine::Control*, int) { ++changes; });
  r[0]->setSelected(true);
  r[2]->setSelected(true);
  EXPECT_FALSE(r[0]->isSelected());
  r[1]->setSelected(true);
  EXPECT_FALSE(r[0]->isSelected());
  EXPECT_TRUE(r[1]->isSelected());
  EXPECT_FALSE(r[2]->isSelected());
  r[1]->setSelected(true);
  EXPECT_TRUE(r[1]->isSelected());
  EXPECT_EQ(changes, 0);  // setSelected itself sends nothing

  engine::Node* other = engine::Node::create();
  scene->addChild(other);
  // Same default group as the others but another parent, so both selections stand.
  ControlRadioButton* elsewhere = radio(other);
  elsewhere->setSelected(true);
  EXPECT_TRUE(r[1]->isSelected());
  EXPECT_TRUE(elsewhere->isSelected());
  // Without a parent a button neither resets nor is reset.
  ControlRadioButton* loose = ControlRadioButton::create();
  loose->setSelected(true);
  EXPECT_TRUE(r[1]->isSelected());
}

TEST_F(RadioTest, ChangingTheGroupKeepsTheSelection) {
  ControlRadioButton* a = radio(scene);
  ControlRadioButton* b = radio(scene);
  EXPECT_EQ(a->getGroupID(), 1);
  a->setSelected(true);
  a->setGroupID(2);
  EXPECT_TRUE(a->isSelected());
  b->setSelected(true);
  EXPECT_TRUE(a->isSelected());  // another group now
  // Deselecting first makes the next call a real change, which would clear b if a still counted as
  // a member of group 1.
  a->setSelected(false);
  a->setSelected(true);
  EXPECT_TRUE(b->isSelected());
  auto group1 = gui::ControlRadioButtonManager::sharedRadioManager()->getGroup(1);
  // Moving to group 2 must also remove the button from the manager's list for group 1.
  EXPECT_EQ(std::count(group1.begin(), group1.end(), a), 0);
}

TEST_F(RadioTest, ADestroyedButtonLeavesItsGroup) {
  ControlRadioButton* a = radio(scene);
  a->removeFromParent();
  frame();  // the autorelease pool held the last reference
  // The manager does not keep its buttons alive. As it is shared, this also needs group 1 to be
  // free of buttons left by other tests.
  EXPECT_TRUE(gui::ControlRadioButtonManager::sharedRadioManager()->getGroup(1).empty());
}

TEST_F(RadioTest, TouchSelectsAndATapNeverDeselects) {
  ControlRadioButton* a = radio(scene, 100, 100);
  ControlRadioButton* b = radio(scene, 300, 100);
  int changed = 0;
  a->addHandler(engine::Control::kEventValueChanged, [&](engine::Control*, int) { ++changed; });
  engine::Vec2 ca = centre(a), cb = centre(b);
  tap(ca.x, ca.y);
  EXPECT_TRUE(a->isSelected());
  EXPECT_EQ(changed, 1);
  tap(ca.x, ca.y);
  EXPECT_TRUE(a->isSelected());
  // The second tap hits a button that is already selected, so it changes nothing and sends no
  // event.
  EXPECT_EQ(changed, 1);
  tap(cb.x, cb.y);
  EXPECT_TRUE(b->isSelected());
  EXPECT_FALSE(a->isSelected());
  // A hidden ancestor keeps touches away.
  engine::Node* hidden = engine::Node::create();
  hidden->setVisible(false);
  scene->addChild(hidden);
  ControlRadioButton* c = radio(hidden, 100, 250);
  engine::Vec2 cc = centre(c);
  // The button itself is visible; its parent's hidden state is what blocks the touch.
  tap(cc.x, cc.y);
  EXPECT_FALSE(c->isSelected());
}

// Unlike a radio button, a check button is cleared by a second tap.
TEST_F(RadioTest, CheckButtonTapsToggle) {
  gui::ControlCheckButton* check =
      gui::ControlCheckButton::create(engine::LabelTTF::create("c", "", 20), nullptr, nullptr);
  check->setPosition(engine::Vec2(200, 200));
  scene->addChild(check);
  engine::Vec2 c = centre(check);
  tap(c.x, c.y);
  EXPECT_TRUE(check->isSelected());
  tap(c.x, c.y);
  EXPECT_FALSE(check->isSelected());
}

TEST_F(RadioTest, RadioButtonExSelectsOnReleaseInside) {
  ControlRadioButtonEx* ex =
      ControlRadioButtonEx::create(engine::LabelTTF::create("ex", "", 20), nullptr);
  ex->setAudioOnTouchDown(false);  // no script function is called
  ex->setPosition(engine::Vec2(240, 160));
  scene->addChild(ex);
  std::vector<int> events;
  // 0x1FF sets the nine lowest bits, so the handler receives the events 1, 32 and 64 checked
  // below.
  ex->addHandler(0x1FF, [&](engine::Control*, int e) { events.push_back(e); });
  engine::Vec2 c = centre(ex);
  touch(engine::TouchEventPhase::kBegan, c.x, c.y);
  // The release lands 400 to the right, outside the button: event 64 follows the press and the
  // selection stays off.
  touch(engine::TouchEventPhase::kEnded, c.x + 400, c.y);
  EXPECT_FALSE(ex->isSelected());
  EXPECT_EQ(events, (std::vector<int>{1, 64}));
  events.clear();
  tap(c.x, c.y);
  EXPECT_TRUE(ex->isSelected());
  EXPECT_EQ(ex->getState(), engine::Control::kStateSelected);
  // The same press, released inside, gives 32 instead of 64 and selects the button.
  EXPECT_EQ(events, (std::vector<int>{1, 32}));
}

}  // namespace
