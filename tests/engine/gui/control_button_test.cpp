// Engine controls under touches through the dispatcher: the button's events and states, the
// slider, the switch and the edit box's keyboard text.
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/director.h"
#include "engine/event/touch_dispatcher.h"
#include "engine/gui/control_button.h"
#include "engine/gui/control_slider.h"
#include "engine/gui/control_switch.h"
#include "engine/gui/edit_box.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/label_ttf.h"
#include "engine/scene/scene.h"
#include "engine/scene/sprite.h"
#include "tests/support/headless_director.h"

namespace {

using engine::Control;
using engine::TouchEventPhase;

class ControlTest : public ::testing::Test {
 protected:
  // The scene must be running before touches are sent, because controls outside it are not asked.
  void SetUp() override {
    host = std::make_unique<testsupport::HeadlessDirector>(400, 300, 1.0 / 60.0);
    ASSERT_NE(host->view(), nullptr);
    scene = engine::Scene::create();
    host->director()->runWithScene(scene);
  }
  void TearDown() override {
    host.reset();
    engine::TouchDispatcher::destroyInstance();
  }
  // The touch id is fixed at 0, so the tests act as a single finger and each kBegan needs its
  // kEnded before the next one.
  void send(TouchEventPhase p, float x, float y) {
    engine::TouchDispatcher::getInstance()->handleTouch(p, 0, engine::Vec2(x, y));
  }
  // Empties the shared list first, so a test that records a second control does not see the events
  // of the first. The handler holds the fixture pointer, which stays valid because TearDown drops
  // the host before the fixture goes away.
  std::vector<int> record(Control* c) {
    events.clear();
    c->addHandler(0x1FF, [this](Control*, int e) { events.push_back(e); });
    return {};
  }
  // Makes an opaque white sprite, as all bytes are 255. The pixel buffer is local and gone on
  // return, so the texture must be done with it by then.
  engine::Sprite* box(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 255);
    return engine::Sprite::createWithTexture(engine::Texture2D::createWithRGBA(px.data(), w, h));
  }
  std::unique_ptr<testsupport::HeadlessDirector> host;
  engine::Scene* scene = nullptr;
  std::vector<int> events;
};

TEST_F(ControlTest, ButtonSendsItsEventsAndFollowsItsStates) {
  engine::ControlButton* b = engine::ControlButton::create("Press", "", 24);
  b->setPosition(engine::Vec2(200, 150));
  scene->addChild(b);
  b->setTitleForState("Down", Control::kStateHighlighted);
  b->setTitleColorForState(engine::Color3B(255, 0, 0), Control::kStateHighlighted);
  record(b);
  // Fetched before the press, so it is the label of the normal state. Each state has its own
  // label: pressing hides this one and shows another instead of changing its text.
  auto* title = dynamic_cast<engine::LabelTTF*>(b->getTitleLabel());
  ASSERT_NE(title, nullptr);
  EXPECT_GT(b->getContentSize().width, title->getContentSize().width);  // the margins

  send(TouchEventPhase::kBegan, 200, 150);
  EXPECT_TRUE(b->isHighlighted());
  EXPECT_FLOAT_EQ(b->getScale(), 1.1f);  // zoom on touch down
  EXPECT_EQ(b->getCurrentTitle(), "Down");
  auto* shown = dynamic_cast<engine::LabelTTF*>(b->getTitleLabel());  // the state's own label
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown, title);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_FALSE(title->isVisible());
  EXPECT_EQ(shown->getString(), "Down");
  EXPECT_EQ(shown->getColor().g, 0);
  // Leaving the button ends the highlight but not the claim. The button still gets the end of the
  // touch, and since that happens outside it sends TouchUpOutside instead of TouchUpInside.
  send(TouchEventPhase::kMoved, 390, 290);  // dragged out
  EXPECT_FALSE(b->isHighlighted());
  send(TouchEventPhase::kEnded, 390, 290);
  // The zoom is undone once the touch is over, wherever it ended.
  EXPECT_FLOAT_EQ(b->getScale(), 1.0f);
  EXPECT_TRUE(title->isVisible());
  EXPECT_EQ(title->getString(), "Press");
  EXPECT_EQ(events, (std::vector<int>{Control::kEventTouchDown, Control::kEventTouchDragExit,
                                      Control::kEventTouchUpOutside}));

  events.clear();
  send(TouchEventPhase::kBegan, 200, 150);
  send(TouchEventPhase::kEnded, 200, 150);
  EXPECT_EQ(events, (std::vector<int>{Control::kEventTouchDown, Control::kEventTouchUpInside}));

  // Disabled: the touch is not claimed.
  events.clear();
  b->setEnabled(false);
  EXPECT_EQ(b->getState(), Control::kStateDisabled);
  send(TouchEventPhase::kBegan, 200, 150);
  send(TouchEventPhase::kEnded, 200, 150);
  EXPECT_TRUE(events.empty());
}

TEST_F(ControlTest, AHandlerMayRemoveItsOwnButton) {
  engine::ControlButton* b = engine::ControlButton::create("X", "", 20);
  b->setPosition(engine::Vec2(100, 100));
  scene->addChild(b);
  int calls = 0;
  // The handler takes the button out of the scene while the button is still sending the event, so
  // the control must survive its own callback.
  b->addHandler(Control::kEventTouchUpInside, [&](Control* c, int) {
    ++calls;
    c->removeFromParent();
  });
  send(TouchEventPhase::kBegan, 100, 100);
  send(TouchEventPhase::kEnded, 100, 100);
  host->director()->mainLoop();  // the pool lets go of it
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(scene->getChildrenCount(), 0u);
  // A registration left behind by the removed button would be asked here, and the count would go
  // to 2.
  send(TouchEventPhase::kBegan, 100, 100);
  send(TouchEventPhase::kEnded, 100, 100);
  EXPECT_EQ(calls, 1);
}

TEST_F(ControlTest, SliderSwitchAndEditBox) {
  // The slider is 100 wide and centred on x 100, so it runs from 50 to 150. A touch at 75 gives
  // (75 - 50) / 100 = 0.25.
  engine::ControlSlider* s = engine::ControlSlider::create(box(100, 10), box(100, 10), box(10, 10));
  s->setPosition(engine::Vec2(100, 250));
  scene->addChild(s);
  record(s);
  send(TouchEventPhase::kBegan, 75, 250);  // a quarter along
  send(TouchEventPhase::kEnded, 75, 250);
  EXPECT_NEAR(s->getValue(), 0.25f, 0.02f);
  EXPECT_EQ(events.front(), Control::kEventValueChanged);
  // The allowed maximum caps values set by code: 0.9 is stored as 0.5.
  s->setMaximumAllowedValue(0.5f);
  s->setValue(0.9f);
  EXPECT_FLOAT_EQ(s->getValue(), 0.5f);

  engine::ControlSwitch* sw =
      engine::ControlSwitch::create(box(40, 20), box(40, 20), box(40, 20), box(20, 20));
  sw->setPosition(engine::Vec2(300, 250));
  scene->addChild(sw);
  EXPECT_TRUE(sw->isOn());
  // The switch starts on, so one tap turns it off.
  send(TouchEventPhase::kBegan, 300, 250);
  send(TouchEventPhase::kEnded, 300, 250);
  EXPECT_FALSE(sw->isOn());

  engine::EditBox* e = engine::EditBox::create(engine::Size(120, 30), nullptr);
  e->setPosition(engine::Vec2(200, 60));
  // The limit cuts the text instead of refusing it: "typed" is kept as "type", and the call still
  // returns true.
  e->setMaxLength(4);
  scene->addChild(e);
  record(e);
  // No edit box has been tapped yet, so there is nobody to take the text and the call returns
  // false.
  EXPECT_FALSE(engine::EditBox::deliverText("nobody has the focus"));
  send(TouchEventPhase::kBegan, 200, 60);
  send(TouchEventPhase::kEnded, 200, 60);
  EXPECT_EQ(engine::EditBox::getFocused(), e);
  EXPECT_EQ(e->getContentSize().width, 120.0f);
  EXPECT_TRUE(engine::EditBox::deliverText("typed"));
  EXPECT_EQ(e->getText(), "type");
  EXPECT_EQ(events.back(), Control::kEventValueChanged);
  e->removeFromParent();
  // The focus is shared by all edit boxes. Removing the focused one has to clear it at once,
  // without waiting for a frame, or the next text would go to a box that has left the scene.
  EXPECT_EQ(engine::EditBox::getFocused(), nullptr);
}

}  // namespace
