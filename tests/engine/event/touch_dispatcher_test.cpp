// Touch dispatch: order, capture, swallowing, all-at-once targets, and handlers that change
// the tree while a touch is being handed out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/director.h"
#include "engine/event/touch_dispatcher.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "tests/support/headless_director.h"

namespace {

using engine::TouchDispatcher;
using engine::TouchDispatchMode;
using engine::TouchEventPhase;

// One log shared by all pads, so a test can compare the order of calls across nodes. It outlives
// each test, which is why SetUp empties it.
std::vector<std::string> g_calls;

// A node that claims touches inside its box and records what it gets.
class Pad : public engine::Node, public engine::TouchTarget {
 public:
  // The pad is handed to the autorelease pool before it is returned, so it lives on through the
  // reference its parent takes. With the anchor at the default Vec2, the position is the corner
  // the box is measured from.
  static Pad* make(const std::string& name, float x, float y, float w, float h) {
    auto* p = new Pad;
    p->init();
    p->setName(name);
    p->setAnchorPoint(engine::Vec2());
    p->setPosition(engine::Vec2(x, y));
    p->setContentSize(engine::Size(w, h));
    p->autorelease();
    return p;
  }
  // Unregistering here keeps the dispatcher from holding a target whose node is gone.
  ~Pad() override { TouchDispatcher::getInstance()->removeTarget(this); }
  // The return value is the claim. The edges count as inside. A touch at (10, 10) on a pad placed
  // at (150, 150) becomes (-140, -140) in node space, so it is logged with "-" and refused. The
  // claim is worked out and logged before on_began runs, so a handler that changes the tree cannot
  // alter either.
  bool onTouchBegan(const engine::Touch& t) override {
    engine::Vec2 p = convertToNodeSpace(t.location);
    bool inside =
        p.x >= 0 && p.y >= 0 && p.x <= getContentSize().width && p.y <= getContentSize().height;
    g_calls.push_back(getName() + ":began" + (inside ? "+" : "-"));
    if (on_began) on_began();
    return inside;
  }
  void onTouchMoved(const engine::Touch&) override { g_calls.push_back(getName() + ":moved"); }
  void onTouchEnded(const engine::Touch&) override {
    g_calls.push_back(getName() + ":ended");
    // Runs last because the handler may drop the pad's last reference; no member is read after it.
    if (on_ended) on_ended();
  }
  void onTouchesBegan(const std::vector<engine::Touch>&) override {
    g_calls.push_back(getName() + ":all-began");
  }
  void onTouchesEnded(const std::vector<engine::Touch>&) override {
    g_calls.push_back(getName() + ":all-ended");
  }
  std::function<void()> on_began, on_ended;
};

class TouchDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<testsupport::HeadlessDirector>(200, 200, 1.0 / 60.0);
    scene = engine::Scene::create();
    host->director()->runWithScene(scene);
    g_calls.clear();
  }
  void TearDown() override {
    host.reset();
    // Destroyed after the host, because pads released with the host still reach for the dispatcher
    // in their destructor.
    TouchDispatcher::destroyInstance();
  }
  // The parent owns the pad after addChild, so the returned pointer is only borrowed. The z order
  // goes to the node and the priority to the dispatcher; the two are independent.
  Pad* add(engine::Node* parent, const std::string& name, float x, float y, float w, float h,
           int z = 0, int priority = 0, bool swallows = true,
           TouchDispatchMode mode = TouchDispatchMode::kOneByOne) {
    Pad* p = Pad::make(name, x, y, w, h);
    parent->addChild(p, z);
    TouchDispatcher::getInstance()->addTarget(p, p, mode, priority, swallows);
    return p;
  }
  void send(TouchEventPhase phase, float x, float y, int id = 0) {
    TouchDispatcher::getInstance()->handleTouch(phase, id, engine::Vec2(x, y));
  }
  std::unique_ptr<testsupport::HeadlessDirector> host;
  engine::Scene* scene = nullptr;
};

TEST_F(TouchDispatcherTest, TopmostFirstThenPriorityAndSwallowing) {
  // Both pads have priority 0, so z decides: 5 is asked before 0. "high" claims and swallows the
  // touch, so "low" is not even asked.
  add(scene, "low", 0, 0, 100, 100, 0);
  add(scene, "high", 0, 0, 100, 100, 5);
  send(TouchEventPhase::kBegan, 10, 10);
  send(TouchEventPhase::kEnded, 10, 10);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"high:began+", "high:ended"}));

  g_calls.clear();
  // Its z of -1 would put it last, but priority is compared before z. Its refusal then lets the
  // touch go on to "high".
  add(scene, "urgent", 150, 150, 10, 10, -1, -10);  // lower priority value: asked first
  send(TouchEventPhase::kBegan, 10, 10);
  send(TouchEventPhase::kEnded, 10, 10);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"urgent:began-", "high:began+", "high:ended"}));
}

TEST_F(TouchDispatcherTest, NonSwallowingClaimantsShareAndAllAtOnceGetsTheRest) {
  add(scene, "a", 0, 0, 100, 100, 2, 0, false);
  add(scene, "b", 0, 0, 100, 100, 1, 0, false);
  // Its box is only 10 by 10, yet it hears of the touch at (50, 50): the all-at-once callbacks of
  // Pad do not test the box. They log no moves either, so kMoved appears only for "a" and "b".
  add(scene, "all", 0, 0, 10, 10, 0, 0, true, TouchDispatchMode::kAllAtOnce);
  send(TouchEventPhase::kBegan, 50, 50);
  send(TouchEventPhase::kMoved, 55, 55);
  send(TouchEventPhase::kEnded, 55, 55);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a:began+", "b:began+", "all:all-began", "a:moved",
                                               "b:moved", "a:ended", "b:ended", "all:all-ended"}));
}

TEST_F(TouchDispatcherTest, EachTouchIdKeepsItsOwnClaimant) {
  add(scene, "left", 0, 0, 100, 200);
  add(scene, "right", 100, 0, 100, 200);
  send(TouchEventPhase::kBegan, 10, 10, 1);
  send(TouchEventPhase::kBegan, 150, 10, 2);
  g_calls.clear();
  send(TouchEventPhase::kMoved, 150, 10, 1);  // touch 1 wandered over "right": still left's
  // Touch 2 began at x 150 and ends over "left", yet "right" gets the end, because the claim is
  // made once, at the beginning.
  send(TouchEventPhase::kEnded, 10, 10, 2);
  send(TouchEventPhase::kEnded, 10, 10, 1);
  send(TouchEventPhase::kEnded, 10, 10, 3);  // never began: nothing
  EXPECT_EQ(g_calls, (std::vector<std::string>{"left:moved", "right:ended", "left:ended"}));
}

TEST_F(TouchDispatcherTest, HiddenAndDetachedNodesAreNotAsked) {
  engine::Node* hidden = engine::Node::create();
  hidden->setVisible(false);
  scene->addChild(hidden);
  // The pad itself is visible; only its parent is hidden, so visibility must be checked up the
  // whole chain of parents.
  add(hidden, "h", 0, 0, 200, 200);
  Pad* off = Pad::make("off", 0, 0, 200, 200);  // not in the scene
  TouchDispatcher::getInstance()->addTarget(off, off, TouchDispatchMode::kOneByOne, 0, true);
  send(TouchEventPhase::kBegan, 10, 10);
  EXPECT_TRUE(g_calls.empty());
}

// A handler that removes its own node (its last reference) and the node under it while the
// touch is handed out: nothing is called on a dead node and the touch ends cleanly.
TEST_F(TouchDispatcherTest, HandlersMayRemoveNodesDuringDispatch) {
  Pad* below = add(scene, "below", 0, 0, 100, 100, 0, 0, false);
  Pad* top = add(scene, "top", 0, 0, 100, 100, 1, 0, false);
  // "top" has the higher z and does not swallow, so "below" would be asked next in the same pass.
  // The handler removes it just before its turn.
  top->on_began = [&] {
    below->removeFromParent();
    TouchDispatcher::getInstance()->removeTarget(below);
  };
  send(TouchEventPhase::kBegan, 10, 10);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"top:began+"}));
  top->on_ended = [&] { top->removeFromParent(); };
  send(TouchEventPhase::kEnded, 10, 10);
  EXPECT_EQ(g_calls.back(), "top:ended");
  EXPECT_EQ(scene->getChildrenCount(), 0u);
  // The log keeps its two entries, "top:began+" and "top:ended", so a new touch reaches neither of
  // the removed pads.
  send(TouchEventPhase::kBegan, 10, 10);
  EXPECT_EQ(g_calls.size(), 2u);
}

}  // namespace
