/*
 * Builds small node trees and checks drawing order, ownership, transforms, running state, culling
 * and what happens when the tree changes during a visit. Most drawing tests use nodes that append
 * their names to a shared vector, so one visit yields a list to compare, and no renderer is
 * needed. Local node types instead record flags or alter the tree from inside draw. Nodes are
 * reference counted: an autoreleased node is held by the pool until it drains, and a parent holds
 * its children.
 */
#include "engine/scene/node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/director.h"
#include "engine/base/scheduler.h"
#include "engine/renderer/renderer.h"
#include "engine/scene/pick_state.h"
#include "engine/scene/visit_context.h"
#include "engine/scene/scene.h"
#include "tests/support/log_capture.h"

namespace {

// A node that writes its name into a shared log when drawn.
class DrawLogNode : public engine::Node {
 public:
  // Returns a node whose first reference belongs to the autorelease pool; a caller that needs it
  // longer must retain it. The log is borrowed and must outlive every visit.
  static DrawLogNode* create(const std::string& name, std::vector<std::string>* log) {
    auto* n = new DrawLogNode;
    n->setName(name);
    n->log_ = log;
    n->autorelease();
    return n;
  }
  // Ignores the renderer, which is why the tests can pass nullptr to visit.
  void draw(engine::Renderer*, const engine::Mat4&, std::uint32_t) override {
    log_->push_back(getName());
  }

 private:
  std::vector<std::string>* log_ = nullptr;
};

class NodeTest : public ::testing::Test {
 protected:
  // The director is shared by the process, so its scheduler and running scene must not carry over
  // into the next test.
  void TearDown() override { engine::Director::destroyInstance(); }
};

TEST_F(NodeTest, VisitDrawsNegativeZFirstThenSelfThenTheRestEqualZInInsertionOrder) {
  std::vector<std::string> drawn;
  auto* root = DrawLogNode::create("root", &drawn);
  root->retain();
  // The children are added out of order on purpose. Sorted by z they are -5, -1, 0, 1, 1, and root
  // draws itself between -1 and 0.
  root->addChild(DrawLogNode::create("z1-a", &drawn), 1);
  root->addChild(DrawLogNode::create("z-1", &drawn), -1);
  root->addChild(DrawLogNode::create("z0", &drawn), 0);
  root->addChild(DrawLogNode::create("z1-b", &drawn), 1);
  root->addChild(DrawLogNode::create("z-5", &drawn), -5);
  root->visit(nullptr, engine::Mat4::identity(), 0);
  EXPECT_EQ(drawn, (std::vector<std::string>{"z-5", "z-1", "root", "z0", "z1-a", "z1-b"}));

  // Reordering to an existing z puts the child after the others of that z.
  drawn.clear();
  // Its z is already 1, yet the call moves it behind z1-b. Then z-5 arrives at 1 and goes behind
  // both.
  root->getChildByName("z1-a")->setLocalZOrder(1);
  root->getChildByName("z-5")->setLocalZOrder(1);
  root->visit(nullptr, engine::Mat4::identity(), 0);
  EXPECT_EQ(drawn, (std::vector<std::string>{"z-1", "root", "z0", "z1-b", "z1-a", "z-5"}));
  root->release();
}

TEST_F(NodeTest, InvisibleNodesDrawNothingOfTheirSubtree) {
  std::vector<std::string> drawn;
  auto* root = DrawLogNode::create("root", &drawn);
  auto* hidden = DrawLogNode::create("hidden", &drawn);
  // A child with negative z would draw before its parent, so visibility has to be tested before
  // these children are walked, not just before draw.
  hidden->addChild(DrawLogNode::create("under-hidden", &drawn), -1);
  root->addChild(hidden);
  hidden->setVisible(false);
  root->visit(nullptr, engine::Mat4::identity(), 0);
  EXPECT_EQ(drawn, (std::vector<std::string>{"root"}));
}

TEST_F(NodeTest, ChildrenAreOwnedAndFoundByTagAndName) {
  engine::Node* parent = engine::Node::create();
  parent->retain();
  engine::Node* child = engine::Node::create();
  parent->addChild(child, 3, 42);
  EXPECT_EQ(child->getReferenceCount(), 2u);  // the pool's and the parent's
  EXPECT_EQ(parent->getChildByTag(42), child);
  EXPECT_EQ(child->getParent(), parent);
  EXPECT_EQ(child->getLocalZOrder(), 3);
  {
    testsupport::LogCapture log;
    parent->addChild(child);  // already has a parent: refused
    EXPECT_TRUE(log.contains("Node::addChild: the child already has a parent; ignored"));
  }
  // The refused second add must not leave a duplicate entry.
  EXPECT_EQ(parent->getChildrenCount(), 1u);
  child->retain();
  parent->removeChildByTag(42);
  EXPECT_EQ(child->getParent(), nullptr);
  EXPECT_EQ(parent->getChildrenCount(), 0u);
  // The parent's reference is gone; the pool's and the one retained just above remain.
  EXPECT_EQ(child->getReferenceCount(), 2u);
  child->release();
  parent->release();
}

TEST_F(NodeTest, TransformsComposePositionAnchorScaleAndRotation) {
  engine::Node* parent = engine::Node::create();
  engine::Node* child = engine::Node::create();
  parent->addChild(child);
  parent->setPosition(100.0f, 50.0f);
  parent->setScale(2.0f);
  child->setContentSize(engine::Size(40.0f, 20.0f));
  child->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
  child->setPosition(10.0f, 10.0f);

  // The child's anchor (its centre) sits at its position in the parent.
  engine::Vec2 centre = child->convertToWorldSpace(engine::Vec2(20.0f, 10.0f));
  // The child's position is scaled by 2 and moved by the parent: 100 + 2 * 10 = 120 and 50 + 2 *
  // 10 = 70.
  EXPECT_TRUE(centre.fuzzyEquals(engine::Vec2(120.0f, 70.0f), 1e-4f));
  engine::Vec2 corner = child->convertToWorldSpace(engine::Vec2(0.0f, 0.0f));
  // The corner is (20, 10) before the anchor, so it is at (-10, 0) in the parent and at (100 - 20,
  // 50 + 0) in the world.
  EXPECT_TRUE(corner.fuzzyEquals(engine::Vec2(80.0f, 50.0f), 1e-4f));

  // 90 degrees clockwise about the anchor: the node's +x axis points down.
  child->setRotation(90.0f);
  // This point is 20 to the right of the anchor. Turned clockwise it is 20 below, at (10, -10) in
  // the parent, which gives (120, 30).
  engine::Vec2 right = child->convertToWorldSpace(engine::Vec2(40.0f, 10.0f));
  EXPECT_TRUE(right.fuzzyEquals(engine::Vec2(120.0f, 30.0f), 1e-3f)) << right.x << "," << right.y;

  // World to node undoes node to world.
  engine::Vec2 back = child->convertToNodeSpace(right);
  EXPECT_TRUE(back.fuzzyEquals(engine::Vec2(40.0f, 10.0f), 1e-3f));

  // The bounding box is in the parent's space.
  child->setRotation(0.0f);
  child->setScaleX(0.5f);
  // The width is 40 * 0.5 = 20, and the left edge is 10 - 20 / 2 = 0. The parent's scale of 2 does
  // not enter.
  engine::Rect box = child->getBoundingBox();
  EXPECT_FLOAT_EQ(box.getMinX(), 0.0f);
  EXPECT_FLOAT_EQ(box.size.width, 20.0f);
  EXPECT_FLOAT_EQ(box.getMinY(), 0.0f);
  EXPECT_FLOAT_EQ(box.size.height, 20.0f);
}

TEST_F(NodeTest, IgnoringTheAnchorPlacesTheLowerLeftCorner) {
  engine::Node* n = engine::Node::create();
  n->setContentSize(engine::Size(10.0f, 10.0f));
  n->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
  n->setIgnoreAnchorPointForPosition(true);
  n->setPosition(5.0f, 5.0f);
  // With the anchor in force, the origin would be at 5 - 0.5 * 10 = 0 instead of 5.
  EXPECT_TRUE(n->convertToWorldSpace(engine::Vec2()).fuzzyEquals(engine::Vec2(5.0f, 5.0f), 1e-5f));
}

TEST_F(NodeTest, EnterAndExitFollowTheRunningSceneAndGateScheduledUpdates) {
  struct Counting : engine::Node {
    int updates = 0;
    void update(float) override { ++updates; }
  };
  auto* counting = new Counting;
  counting->autorelease();
  // Scheduling before the node runs is allowed, but no update arrives until it has entered a
  // running scene.
  counting->scheduleUpdate();
  engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
  scheduler->update(0.1f);
  EXPECT_EQ(counting->updates, 0);  // not in a running scene yet

  engine::Scene* scene = engine::Scene::create();
  engine::Node* holder = engine::Node::create();
  holder->addChild(counting);
  engine::Director::getInstance()->runWithScene(scene);
  // The scene already runs, so adding the holder must bring its whole subtree in, including the
  // grandchild.
  scene->addChild(holder);
  EXPECT_TRUE(counting->isRunning());
  scheduler->update(0.1f);
  // The update missed before entering is not made up for.
  EXPECT_EQ(counting->updates, 1);

  holder->retain();
  // With false passed for cleanup, it is leaving the running scene that has to stop the updates.
  holder->removeFromParentAndCleanup(false);
  EXPECT_FALSE(counting->isRunning());
  scheduler->update(0.1f);
  EXPECT_EQ(counting->updates, 1);
  holder->release();
}

TEST_F(NodeTest, DestroyedNodeLeavesNothingScheduled) {
  engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
  engine::Node* n = engine::Node::create();
  n->retain();
  // Two kinds of schedule are set up, a keyed callback and the per-frame update; both must go with
  // the node.
  n->schedule([](float) {}, 0.0f, "k");
  n->scheduleUpdate();
  // Taken while the node is alive. After the main loop n is destroyed, and this pointer serves
  // just to ask the scheduler.
  engine::Ref* as_ref = n;
  // Gives back the reference taken above, so the pool's is the last one.
  n->release();
  engine::Director::getInstance()->mainLoop();  // drains the pool: the node goes
  EXPECT_FALSE(scheduler->isUpdateScheduled(as_ref));
  EXPECT_FALSE(scheduler->isScheduled("k", as_ref));
}

TEST_F(NodeTest, VisitTellsWhichTransformsChangedSinceTheLastVisit) {
  struct FlagNode : engine::Node {
    std::uint32_t seen = 0;
    // Overwritten at each draw, so seen holds the flags of the latest visit.
    void draw(engine::Renderer*, const engine::Mat4&, std::uint32_t flags) override { seen = flags; }
  };
  auto* parent = new FlagNode;
  auto* child = new FlagNode;
  parent->autorelease();
  child->autorelease();
  parent->addChild(child);
  const std::uint32_t dirty = engine::Node::kFlagTransformDirty;
  parent->visit(nullptr, engine::Mat4::identity(), 0);
  EXPECT_EQ(child->seen & dirty, dirty);  // first visit: everything is new
  parent->visit(nullptr, engine::Mat4::identity(), 0);
  EXPECT_EQ(parent->seen & dirty, 0u);
  EXPECT_EQ(child->seen & dirty, 0u);
  parent->setPosition(1.0f, 0.0f);  // moving the parent moves the child too
  parent->visit(nullptr, engine::Mat4::identity(), 0);
  EXPECT_EQ(child->seen & dirty, dirty);
  // A change to the child marks the child alone; dirtiness travels down the tree, not up.
  child->setRotation(10.0f);
  parent->visit(nullptr, engine::Mat4::identity(), 0);
  EXPECT_EQ(parent->seen & dirty, 0u);
  EXPECT_EQ(child->seen & dirty, dirty);
}

TEST_F(NodeTest, PickableNodesAreCulledOutsideTheVisibleRectAndReportedUnderTheQuery) {
  std::vector<std::string> drawn;
  auto* root = DrawLogNode::create("root", &drawn);
  // Every node made here is a 10 by 10 child of root, so position and pick type alone decide the
  // outcome.
  auto make = [&](const char* name, float x, float y, std::uint32_t pick_type) {
    auto* n = DrawLogNode::create(name, &drawn);
    n->setContentSize(engine::Size(10.0f, 10.0f));
    n->setPosition(x, y);
    n->setPickType(pick_type);
    root->addChild(n);
    return n;
  };
  auto* inside = make("inside", 20.0f, 20.0f, 1);
  auto* outside = make("outside", 500.0f, 20.0f, 1);
  // This child has no pick type of its own, yet it is missing from the first list: culling a node
  // drops its subtree.
  outside->addChild(DrawLogNode::create("under-outside", &drawn));
  make("plain-outside", 500.0f, 500.0f, 0);  // pick type 0: never culled
  // Placed like inside, but its type 2 shares no bit with the query mask 1, so it is drawn and not
  // reported.
  auto* other_bit = make("other-bit", 20.0f, 20.0f, 2);
  std::vector<engine::Node*> picked;
  engine::PickState pick;
  pick.active = true;
  pick.visible_world_rect = engine::Rect(0, 0, 100, 100);
  pick.query_pending = true;
  pick.query_point = engine::Vec2(25.0f, 25.0f);
  pick.query_mask = 1;
  pick.push_intersect = [&](engine::Node* n) { picked.push_back(n); };
  engine::VisitContext context;
  context.pick = &pick;
  root->visit(context, engine::Mat4::identity(), 0);
  EXPECT_EQ(drawn, (std::vector<std::string>{"root", "inside", "plain-outside", "other-bit"}));
  EXPECT_EQ(picked, (std::vector<engine::Node*>{inside}));
  (void)other_bit;
  // Without an active pick state nothing is culled.
  drawn.clear();
  context.pick = nullptr;
  root->visit(context, engine::Mat4::identity(), 0);
  // All six: root, the four made above and under-outside.
  EXPECT_EQ(drawn.size(), 6u);
}

TEST_F(NodeTest, TreeChangesDuringAVisitWaitUntilItEnds) {
  // A draw that removes its next sibling, adds a child and reorders: the visit walks the
  // lists as they were, then the changes apply in the order asked for.
  std::vector<std::string> drawn;
  auto* root = DrawLogNode::create("root", &drawn);
  root->retain();
  struct Meddler : engine::Node {
    engine::Node* victim = nullptr;
    engine::Node* newcomer = nullptr;
    bool seen_unchanged = false;
    void draw(engine::Renderer*, const engine::Mat4&, std::uint32_t) override {
      // victim doubles as a once-only switch: draw clears it at the end, so the second visit
      // changes nothing.
      if (!victim) return;
      getParent()->removeChild(victim);
      getParent()->addChild(newcomer, 5);
      getParent()->reorderChild(this, 9);
      // Checked from inside the visit: the victim still has its parent, the newcomer has none yet.
      seen_unchanged = victim->getParent() == getParent() && newcomer->getParent() == nullptr &&
                       Node::isVisiting();
      victim = nullptr;
    }
  };
  auto* meddler = new Meddler;
  meddler->setName("meddler");
  auto* victim = DrawLogNode::create("victim", &drawn);
  auto* newcomer = DrawLogNode::create("newcomer", &drawn);
  meddler->victim = victim;
  meddler->newcomer = newcomer;
  root->addChild(meddler, 1);
  root->addChild(victim, 2);
  // Unlike the other two, the meddler was not autoreleased, so from here root holds the one
  // reference to it. The pool keeps the victim alive after its removal, which lets the test ask
  // for its parent.
  meddler->release();
  root->visit(nullptr, engine::Mat4::identity(), 0);
  EXPECT_TRUE(meddler->seen_unchanged);
  EXPECT_FALSE(engine::Node::isVisiting());
  EXPECT_EQ(drawn, (std::vector<std::string>{"root", "victim"}));  // the victim still drew
  EXPECT_EQ(victim->getParent(), nullptr);
  EXPECT_EQ(newcomer->getParent(), root);
  drawn.clear();
  root->visit(nullptr, engine::Mat4::identity(), 0);
  // The meddler was visited too, but it writes no name.
  EXPECT_EQ(drawn, (std::vector<std::string>{"root", "newcomer"}));
  EXPECT_EQ(root->getChildren().back(), meddler);  // reordered to 9, after the newcomer's 5
  root->release();
}

TEST_F(NodeTest, InPlaceZOrderKeepsPlaceAmongEqualsAndActsDuringAVisit) {
  // setLocalZOrder re-arrives the child (it goes after its equals) and waits while a visit
  // runs; the in-place form does neither, so a parent sorting every frame keeps its order.
  std::vector<std::string> drawn;
  auto* root = DrawLogNode::create("root", &drawn);
  root->retain();
  auto* a = DrawLogNode::create("a", &drawn);
  auto* b = DrawLogNode::create("b", &drawn);
  root->addChild(a, 1);
  root->addChild(b, 2);
  b->setLocalZOrderInPlace(1);
  // With setLocalZOrder, a would go behind b here and the order would be b, a.
  a->setLocalZOrderInPlace(1);  // unchanged: a stays first
  root->visit(nullptr, engine::Mat4::identity(), 0);
  EXPECT_EQ(drawn, (std::vector<std::string>{"root", "a", "b"}));

  struct Setter : engine::Node {
    engine::Node* target = nullptr;
    void draw(engine::Renderer*, const engine::Mat4&, std::uint32_t) override {
      target->setLocalZOrderInPlace(-3);
    }
  };
  auto* setter = new Setter;
  setter->target = b;
  root->addChild(setter, 0);
  setter->release();
  // Order is not checked for the visit that makes the change. The log is cleared, and the next
  // visit shows b ahead of root because its z is now negative.
  root->visit(nullptr, engine::Mat4::identity(), 0);
  EXPECT_EQ(b->getLocalZOrder(), -3);
  drawn.clear();
  root->visit(nullptr, engine::Mat4::identity(), 0);
  EXPECT_EQ(drawn, (std::vector<std::string>{"b", "root", "a"}));
  root->release();
}

TEST_F(NodeTest, GUITypeIsStoredPerNode) {
  engine::Node* n = engine::Node::create();
  // A new node starts with type 0.
  EXPECT_EQ(n->getGUIType(), 0);
  n->setGUIType(7);
  EXPECT_EQ(n->getGUIType(), 7);
}

}  // namespace
