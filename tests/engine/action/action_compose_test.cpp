/*
 * Steps engine actions that wrap other actions (Spawn, Repeat, Speed and the easings) and reads
 * the node they act on between frames. Each test builds a wrapper around plain moves, fades or
 * calls, runs it on the fixture's node and compares position, opacity and call counts. The first
 * frame after runAction is progress 0, so waits are written as 1 + n, with n eighths of a second
 * really elapsing. Refused arguments are checked through a null result and, where a LogCapture is
 * alive before the create call, through the logged reason.
 */
#include "engine/action/action_compose.h"

#include <string>
#include <vector>

#include "engine/action/action_ease.h"
#include "engine/action/action_interval.h"
#include "tests/engine/action/action_fixture.h"
#include "tests/support/log_capture.h"

namespace {

class ActionComposeTest : public actiontest::ActionFixture {};

using engine::Vec2;

TEST_F(ActionComposeTest, SpawnRunsItsActionsTogetherAndEndsEachOnTime) {
  int calls = 0;
  node->setOpacity(255);
  engine::Spawn* spawn = engine::Spawn::create({engine::MoveBy::create(1.0f, Vec2(80, 0)),
                                                engine::FadeOut::create(0.5f),
                                                engine::CallFunc::create([&] { ++calls; })});
  ASSERT_NE(spawn, nullptr);
  // The longest member sets the length: the larger of 1.0, 0.5 and the instant's 0.
  EXPECT_FLOAT_EQ(spawn->getDuration(), 1.0f);
  node->runAction(spawn);
  frames(1);
  EXPECT_EQ(calls, 1);  // the instant runs at the start, once
  frames(4);
  // Four eighths after the starting frame is 0.5 s, so the move is at 80 * 0.5 = 40 while the
  // shorter fade has just ended.
  EXPECT_FLOAT_EQ(node->getPositionX(), 40.0f);
  EXPECT_EQ(node->getOpacity(), 0);  // the fade is over at 0.5 s
  node->setOpacity(99);              // and no longer touches the node
  frames(4);
  EXPECT_FLOAT_EQ(node->getPositionX(), 80.0f);
  EXPECT_EQ(node->getOpacity(), 99);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
  EXPECT_EQ(engine::Spawn::create({}), nullptr);
  // One null member refuses the whole list, even when the others are valid.
  EXPECT_EQ(engine::Spawn::create({engine::DelayTime::create(1.0f), nullptr}), nullptr);
}

TEST_F(ActionComposeTest, RepeatRunsItsActionAfreshEachRound) {
  std::vector<std::string> log;
  engine::Repeat* repeat = engine::Repeat::create(
      engine::Sequence::create({engine::MoveBy::create(0.25f, Vec2(10, 0)),
                                engine::CallFunc::create([&] {
                                  // Logs x at the end of each round. The values climb by 10
                                  // because each round's MoveBy starts from where the last one
                                  // stopped, not from the first position.
                                  log.push_back(std::to_string(int(node->getPositionX())));
                                })}),
      3);
  ASSERT_NE(repeat, nullptr);
  EXPECT_FLOAT_EQ(repeat->getDuration(), 0.75f);
  node->runAction(repeat);
  frames(1 + 3);  // 0.375 s: one and a half rounds
  // 10 from the finished round plus half of the second one's 10.
  EXPECT_FLOAT_EQ(node->getPositionX(), 15.0f);
  EXPECT_EQ(log, (std::vector<std::string>{"10"}));
  // Reaches 0.75 s, so the third call and the end of the Repeat fall in the same frame.
  frames(3);
  EXPECT_FLOAT_EQ(node->getPositionX(), 30.0f);
  EXPECT_EQ(log, (std::vector<std::string>{"10", "20", "30"}));
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);

  // A repeated instant runs all its rounds in one frame.
  int calls = 0;
  node->runAction(engine::Repeat::create(engine::CallFunc::create([&] { ++calls; }), 4));
  frames(1);
  EXPECT_EQ(calls, 4);
  frames(2);
  EXPECT_EQ(calls, 4);

  // Stopped in the middle of a round: the inner action is stopped too, and nothing moves later.
  node->setPosition(0, 0);
  node->runAction(engine::Repeat::create(engine::MoveBy::create(0.5f, Vec2(8, 0)), 5));
  frames(1 + 2);
  node->stopAllActions();
  const float x = node->getPositionX();
  frames(4);
  EXPECT_FLOAT_EQ(node->getPositionX(), x);

  // Must exist before the refused create calls below, or their messages would go unrecorded.
  testsupport::LogCapture capture;
  EXPECT_EQ(engine::Repeat::create(engine::DelayTime::create(1.0f), 0), nullptr);
  EXPECT_EQ(engine::Repeat::create(nullptr, 2), nullptr);
  EXPECT_TRUE(capture.contains("Repeat: 0 rounds refused"));
  EXPECT_TRUE(capture.contains("Repeat: no action refused"));
}

TEST_F(ActionComposeTest, SpeedScalesTimeAndCanHoldStill) {
  engine::Speed* speed = engine::Speed::create(engine::MoveBy::create(1.0f, Vec2(80, 0)), 2.0f);
  ASSERT_NE(speed, nullptr);
  node->runAction(speed);
  frames(1 + 2);  // 0.25 s at twice the speed
  // 0.25 s doubled is 0.5 s of the inner move, and half of 80 is 40.
  EXPECT_FLOAT_EQ(node->getPositionX(), 40.0f);
  // Speed 0 freezes the inner action's time without ending it, so the later change of speed picks
  // up at x = 40.
  speed->setSpeed(0.0f);
  frames(3);
  EXPECT_FLOAT_EQ(node->getPositionX(), 40.0f);
  speed->setSpeed(-1.0f);  // ignored
  EXPECT_FLOAT_EQ(speed->getSpeed(), 0.0f);
  // At four times the speed one 1/8 s frame is worth 0.5 s, just what the inner move still lacks.
  speed->setSpeed(4.0f);
  frames(1);
  EXPECT_FLOAT_EQ(node->getPositionX(), 80.0f);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);

  // The reverse keeps the factor 2: the 1 s move by -80 takes 4 frames after the starting one and
  // brings x from 80 back to 0.
  engine::Speed* back = engine::Speed::create(engine::MoveBy::create(1.0f, Vec2(80, 0)), 2.0f)->reverse();
  ASSERT_NE(back, nullptr);
  node->runAction(back);
  frames(1 + 4);
  EXPECT_FLOAT_EQ(node->getPositionX(), 0.0f);
  testsupport::LogCapture capture;
  EXPECT_EQ(engine::Speed::create(engine::DelayTime::create(1.0f), -2.0f), nullptr);
  EXPECT_TRUE(capture.contains("Speed: negative speed refused"));
}

TEST_F(ActionComposeTest, EasingBendsProgressButKeepsTheEnds) {
  struct Case {
    const char* name;
    // A plain function pointer, which is why the lambdas below capture nothing and spell out their
    // return type: a lambda returning EaseIn* would not convert to it.
    engine::ActionInterval* (*make)(engine::ActionInterval*);
    // At rate 2 EaseIn squares progress (0.25 gives 0.0625, x 6.25) and EaseOut takes its square
    // root (0.25 gives 0.5, x 50). EaseInOut squares the doubled progress and halves it (0.25
    // gives 0.125), then mirrors that past the middle (0.75 gives 0.875).
    float at_quarter, at_half, at_three_quarters;  // x of a 100-unit move
  } cases[] = {
      {"EaseIn 2", [](engine::ActionInterval* a) -> engine::ActionInterval* { return engine::EaseIn::create(a, 2.0f); },
       6.25f, 25.0f, 56.25f},
      {"EaseOut 2", [](engine::ActionInterval* a) -> engine::ActionInterval* { return engine::EaseOut::create(a, 2.0f); },
       50.0f, 70.7107f, 86.6025f},
      {"EaseInOut 2", [](engine::ActionInterval* a) -> engine::ActionInterval* { return engine::EaseInOut::create(a, 2.0f); },
       12.5f, 50.0f, 87.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // MoveBy is relative and the previous case left the node at 100, so x has to go back to 0
    // first.
    node->setPosition(0, 0);
    node->runAction(c.make(engine::MoveBy::create(1.0f, Vec2(100, 0))));
    frames(1 + 2);
    EXPECT_NEAR(node->getPositionX(), c.at_quarter, 1e-3);
    frames(2);
    EXPECT_NEAR(node->getPositionX(), c.at_half, 1e-3);
    frames(2);
    EXPECT_NEAR(node->getPositionX(), c.at_three_quarters, 1e-3);
    frames(2);
    // The end is held to float equality, unlike the bent values in between.
    EXPECT_FLOAT_EQ(node->getPositionX(), 100.0f);
  }
  testsupport::LogCapture capture;
  EXPECT_EQ(engine::EaseIn::create(engine::DelayTime::create(1.0f), 0.0f), nullptr);
  EXPECT_EQ(engine::EaseOut::create(nullptr, 2.0f), nullptr);
  EXPECT_TRUE(capture.contains("EaseIn: rate 0 refused"));
  EXPECT_TRUE(capture.contains("EaseOut: no action"));
}

}  // namespace
