/*
 * Covers the life of an action on a node: starting, stepping, ending, being stopped and being
 * released. Actions are handed to the node with runAction and advance when the fixture steps the
 * director, with the first step at progress 0. The tests then look at the node's position, the
 * calls logged by CallFunc, the number of running actions and the reference counts. Several depend
 * on who holds a reference at that point, be it the autorelease pool, the parent, the action
 * manager or the test.
 */
#include "engine/action/action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/action/action_manager.h"
#include "engine/base/director.h"
#include "engine/scene/scene.h"
#include "tests/engine/action/action_fixture.h"

namespace {

class ActionTest : public actiontest::ActionFixture {};

TEST_F(ActionTest, MoveByReachesItsEndAndIsReleased) {
  node->setPosition(10.0f, 10.0f);
  engine::Action* move = node->runAction(engine::MoveBy::create(1.0f, engine::Vec2(40.0f, -8.0f)));
  // The manager drops the action when it ends. Our own reference keeps it alive for the count and
  // target checks below.
  move->retain();
  frames(1);  // the starting frame is progress 0
  EXPECT_EQ(node->getPosition(), engine::Vec2(10.0f, 10.0f));
  frames(4);
  // Half way: 10 + 40 / 2 and 10 - 8 / 2.
  EXPECT_EQ(node->getPosition(), engine::Vec2(30.0f, 6.0f));
  frames(4);
  EXPECT_EQ(node->getPosition(), engine::Vec2(50.0f, 2.0f));
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
  EXPECT_EQ(move->getReferenceCount(), 1u);  // only ours: the manager let it go
  EXPECT_EQ(move->getTarget(), nullptr);
  move->release();
}

TEST_F(ActionTest, SequenceRunsItsActionsInTurn) {
  std::vector<std::string> log;
  node->runAction(engine::Sequence::create(
      {engine::MoveTo::create(0.5f, engine::Vec2(100.0f, 0.0f)),
       engine::CallFunc::create([&] { log.push_back("arrived " + std::to_string(int(node->getPositionX()))); }),
       engine::DelayTime::create(0.5f),
       engine::CallFunc::create([&] { log.push_back("waited"); }),
       engine::MoveBy::create(0.5f, engine::Vec2(0.0f, 20.0f))}));
  frames(1 + 4);  // 0.5 s: the move ends and the first call runs
  EXPECT_EQ(log, (std::vector<std::string>{"arrived 100"}));
  // 0.875 s, one step short of the end of the delay, so the log must not have grown.
  frames(3);
  EXPECT_EQ(log, (std::vector<std::string>{"arrived 100"}));
  frames(1);  // 1.0 s: the delay is over
  EXPECT_EQ(log, (std::vector<std::string>{"arrived 100", "waited"}));
  frames(4);
  EXPECT_EQ(node->getPosition(), engine::Vec2(100.0f, 20.0f));
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
  EXPECT_EQ(engine::Sequence::create({}), nullptr);
}

TEST_F(ActionTest, RepeatForeverCarriesTimePastTheEnd) {
  int calls = 0;
  node->runAction(engine::RepeatForever::create(engine::Sequence::create(
      {engine::DelayTime::create(0.5f), engine::CallFunc::create([&] { ++calls; })})));
  // A new round must not spend a frame of its own on progress 0. If it did, a round would take 5
  // frames and these 17 would give 3 calls instead of 4.
  frames(1 + 16);  // 2 s after the starting frame: one call per 0.5 s
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
  node->stopAllActions();
  frames(4);
  EXPECT_EQ(calls, 4);
}

TEST_F(ActionTest, ActionsWaitWhileTheNodeIsOffStage) {
  engine::Node* loose = engine::Node::create();
  loose->runAction(engine::MoveBy::create(0.5f, engine::Vec2(10.0f, 0.0f)));
  // These steps drain the pool's reference to the node. The action manager's reference to its
  // target is what keeps it alive until it gets a parent.
  frames(4);
  EXPECT_EQ(loose->getPositionX(), 0.0f);
  scene->addChild(loose);
  // The full 0.5 s is still ahead, starting frame included, because no time was counted while the
  // node had no running scene.
  frames(1 + 4);
  EXPECT_EQ(loose->getPositionX(), 10.0f);
}

TEST_F(ActionTest, ActionsKeepTheirTargetAliveAndStopOnRemovalWithCleanup) {
  engine::Node* runner = engine::Node::create();
  scene->addChild(runner);
  bool ran = false;
  runner->runAction(engine::Sequence::create(
      {engine::DelayTime::create(1.0f), engine::CallFunc::create([&] { ran = true; })}));
  EXPECT_EQ(runner->getReferenceCount(), 3u);  // pool, parent, action manager
  // Removal gives up the parent's and the manager's references and the next frame drains the
  // pool's, so the checks that follow need one of our own.
  runner->retain();
  runner->removeFromParent();  // cleanup stops its actions
  EXPECT_EQ(runner->getNumberOfRunningActions(), 0u);
  frames(6);
  EXPECT_FALSE(ran);
  runner->release();
}

TEST_F(ActionTest, AnActionMayStopItsNodesActionsFromInsideItsStep) {
  int later = 0;
  // Added first so that it is stepped before the second action. It removes itself and that one
  // while the manager is still going through the node's actions.
  node->runAction(engine::CallFunc::create([&] { node->stopAllActions(); }));
  node->runAction(engine::RepeatForever::create(engine::Sequence::create(
      {engine::DelayTime::create(0.25f), engine::CallFunc::create([&] { ++later; })})));
  // 0.25 s after the starting frame, when the second action would have made its first call had it
  // survived.
  frames(3);
  EXPECT_EQ(later, 0);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, TagsCloneAndReverse) {
  node->setPosition(0.0f, 0.0f);
  engine::MoveBy* there = engine::MoveBy::create(0.5f, engine::Vec2(8.0f, 4.0f));
  engine::Action* back = there->reverse();
  back->setTag(7);
  // back itself runs on the other node below, and an action has one target at a time, so the
  // sequence gets a clone.
  node->runAction(engine::Sequence::create({there, static_cast<engine::MoveBy*>(back->clone())}));
  engine::Node* other = engine::Node::create();
  scene->addChild(other);
  other->runAction(back);
  EXPECT_EQ(other->getActionByTag(7), back);
  // 0.5 s there and 0.5 s back. The lone reverse on the other node ends half way through this and
  // stays at its end.
  frames(1 + 8);
  EXPECT_EQ(node->getPosition(), engine::Vec2(0.0f, 0.0f));  // there and back again
  EXPECT_EQ(other->getPosition(), engine::Vec2(-8.0f, -4.0f));
  // The action has already ended, so there is nothing left to stop under this tag.
  other->stopActionByTag(7);
  EXPECT_EQ(other->getActionByTag(7), nullptr);
}

}  // namespace
