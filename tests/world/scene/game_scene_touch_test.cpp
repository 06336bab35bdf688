// Touches in a game scene follow its drawing order: the node drawn on top (the UI groups over
// the map, a later group over an earlier one, lower on the map over higher within a
// depth-sorted group) is asked first, and every node placed in a render group takes touches.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/director.h"
#include "engine/event/touch_dispatcher.h"
#include "engine/scene/node.h"
#include "tests/support/headless_director.h"
#include "world/scene/game_scene.h"
#include "world/scene/render_group.h"

namespace {

using engine::TouchDispatcher;
using engine::TouchEventPhase;

std::vector<std::string> g_asked;

// Asked for every touch; claims when `claims` is set.
class Target : public engine::Node, public engine::TouchTarget {
 public:
  static Target* make(const std::string& name, bool claims) {
    auto* t = new Target;
    t->init();
    t->setName(name);
    t->claims_ = claims;
    t->autorelease();
    TouchDispatcher::getInstance()->addTarget(t, t, engine::TouchDispatchMode::kOneByOne, 0, true);
    return t;
  }
  ~Target() override { TouchDispatcher::getInstance()->removeTarget(this); }
  bool onTouchBegan(const engine::Touch&) override {
    g_asked.push_back(getName());
    return claims_;
  }

 private:
  bool claims_ = false;
};

class GameSceneTouchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<testsupport::HeadlessDirector>(320, 240, 1.0 / 60);
    scene = world::GameScene::create();
    host->director()->runWithScene(scene);
    g_asked.clear();
  }
  void TearDown() override {
    host.reset();
    TouchDispatcher::destroyInstance();
  }
  void frame() { host->director()->mainLoop(); }
  std::vector<std::string> tap() {
    g_asked.clear();
    TouchDispatcher::getInstance()->handleTouch(TouchEventPhase::kBegan, 0, engine::Vec2(10, 10));
    TouchDispatcher::getInstance()->handleTouch(TouchEventPhase::kEnded, 0, engine::Vec2(10, 10));
    return g_asked;
  }
  std::unique_ptr<testsupport::HeadlessDirector> host;
  world::GameScene* scene = nullptr;
};

TEST_F(GameSceneTouchTest, TheUIGroupsComeFirstThenTheMapGroupsFromTheTop) {
  // Added in an order the tree alone would not sort this way: each group draws over the
  // ones with lower ids, the two UI groups last.
  scene->addToRenderGroup(Target::make("ground", false), world::GameScene::kGroundGroup);
  scene->addToRenderGroup(Target::make("top-ui", false), world::GameScene::kUITopGroup);
  scene->addToRenderGroup(Target::make("map", false), 50);
  scene->addToRenderGroup(Target::make("ui", false), world::GameScene::kUIGroup);
  scene->addToRenderGroup(Target::make("new group", false), 60);  // made on first use
  EXPECT_EQ(tap(), (std::vector<std::string>{"top-ui", "ui", "new group", "map", "ground"}));
  frame();
  EXPECT_EQ(tap(), (std::vector<std::string>{"top-ui", "ui", "new group", "map", "ground"}));
}

TEST_F(GameSceneTouchTest, AClaimOnTheUIKeepsTheTouchFromTheMap) {
  scene->addToRenderGroup(Target::make("map", true), 50);
  scene->addToRenderGroup(Target::make("ui", true), world::GameScene::kUIGroup);
  frame();
  EXPECT_EQ(tap(), (std::vector<std::string>{"ui"}));
}

// Within a depth-sorted group the node drawn in front is asked first, as the frame sorted
// them: two nodes on one spot keep the order the group's stable sort left them in, which is
// not the order they were added in once one of them has moved away and back.
TEST_F(GameSceneTouchTest, InADepthSortedGroupTheNodeDrawnInFrontFirst) {
  Target* a = Target::make("a", false);
  Target* b = Target::make("b", false);
  a->setPosition(100, 200);
  b->setPosition(100, 200);
  scene->addToRenderGroup(a, 50);
  scene->addToRenderGroup(b, 50);
  frame();
  EXPECT_EQ(tap(), (std::vector<std::string>{"b", "a"}));  // b drawn over a
  b->setPosition(100, 300);                                // higher on the map: behind a
  frame();
  EXPECT_EQ(tap(), (std::vector<std::string>{"a", "b"}));
  b->setPosition(100, 200);  // back on a's spot: the stable sort leaves it behind a
  frame();
  const std::vector<engine::Node*>& drawn = scene->getRenderGroup(50)->getChildren();
  ASSERT_EQ(drawn.size(), 2u);
  ASSERT_EQ(drawn[0], b) << "drawn first, under a";
  EXPECT_EQ(tap(), (std::vector<std::string>{"a", "b"}));
  // Lower on the map is in front.
  b->setPosition(100, 100);
  frame();
  EXPECT_EQ(tap(), (std::vector<std::string>{"b", "a"}));
}

TEST_F(GameSceneTouchTest, HiddenGroupsAndNodesAreNotAsked) {
  Target* map = Target::make("map", false);
  scene->addToRenderGroup(map, 50);
  scene->addToRenderGroup(Target::make("ui", false), world::GameScene::kUIGroup);
  scene->getRenderGroup(world::GameScene::kUIGroup)->setVisible(false);
  frame();
  EXPECT_EQ(tap(), (std::vector<std::string>{"map"}));
  map->setVisible(false);
  EXPECT_TRUE(tap().empty());
}

}  // namespace
