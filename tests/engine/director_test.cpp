/*
 * Drives the director's main loop by hand and records the order in which one frame reaches the
 * application, the scheduler and the listeners. RecordingApp and a scheduled callback append to
 * one shared event list, so a single comparison covers both what ran and in which order. Most
 * tests set a fixed delta to be independent of the clock. Others cover the delta rules, ending,
 * services that start and stop with the director, matrix stacks, scene changes and the pool
 * drained after a frame. The director is a singleton, so the fixture destroys it after each test.
 */
#include "engine/base/director.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/base/autorelease_pool.h"
#include "engine/base/scheduler.h"
#include "engine/platform/application.h"
#include "engine/scene/scene.h"
#include "tests/support/log_capture.h"

namespace {

// Records what the director hands the application, interleaved with scheduler calls.
class RecordingApp : public engine::Application {
 public:
  bool applicationDidFinishLaunching() override { return true; }
  void logicUpdate(float delta) override {
    events.push_back("logic");
    deltas.push_back(delta);
    // Read during the call, so it shows whether the clock had already moved on when the
    // application's update ran.
    times.push_back(engine::Director::getInstance()->getTotalTime());
  }
  void onEnd() override { events.push_back("end"); }
  std::vector<std::string> events;
  std::vector<float> deltas;
  std::vector<float> times;
};

class Target : public engine::Ref {
 public:
  Target() = default;
};

class DirectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    director = engine::Director::getInstance();
    // The test owns this first reference and gives it back in TearDown.
    target = new Target;
    director->getScheduler()->scheduleUpdate(target, 0, false,
                                             [this](float) { app.events.push_back("sched"); });
  }
  void TearDown() override {
    // The scheduled callback captures the fixture, so it has to go before the fixture and the
    // target do.
    director->getScheduler()->unscheduleAllForTarget(target);
    target->release();
    engine::Director::destroyInstance();
  }
  // Constructing this member makes it the current Application, which is where the director's calls
  // arrive.
  RecordingApp app;
  engine::Director* director = nullptr;
  Target* target = nullptr;
};

TEST(DirectorTickRules, DeltaTable) {
  // raw is a double while the result is a float, and the limit applies after that conversion:
  // 0.20000001 becomes 0.2f and passes, 0.25 is over it and turns into 1/60.
  struct Case {
    double raw;
    float expected;
  } cases[] = {
      {-0.5, 0.0f},          // a clock going backwards counts as nothing
      {0.0, 0.0f},
      {0.016, 0.016f},
      {0.2, 0.2f},           // the limit itself passes unchanged
      {0.20000001, 0.2f},    // rounds to 0.2 in single precision
      {0.25, 0.016666668f},  // a long frame becomes 1/60 s
      {5.0, 0.016666668f},
  };
  for (const Case& c : cases) {
    // Exact equality on purpose: the result must be the very float listed, not one close to it.
    EXPECT_EQ(engine::Director::applyTickRules(c.raw), c.expected) << "raw " << c.raw;
  }
}

TEST_F(DirectorTest, LogicUpdateRunsBeforeTheSchedulerWithTheSameDelta) {
  // Over the 0.2 s limit, so both receivers get 1/60 s. The second frame sits on the limit and
  // passes unchanged.
  director->setFixedDeltaTime(0.25);
  EXPECT_EQ(director->mainLoop(), engine::Director::FrameResult::kRan);
  director->setFixedDeltaTime(0.2);
  EXPECT_EQ(director->mainLoop(), engine::Director::FrameResult::kRan);
  EXPECT_EQ(app.events, (std::vector<std::string>{"logic", "sched", "logic", "sched"}));
  EXPECT_EQ(app.deltas, (std::vector<float>{0.016666668f, 0.2f}));
  EXPECT_EQ(director->getTotalFrames(), 2u);
  EXPECT_EQ(director->getDeltaTime(), 0.2f);
}

TEST_F(DirectorTest, EngineClockAdvancesByTheFixedDeltaEvenWhenTheDeltaIsReplaced) {
  director->setFixedDeltaTime(0.25);
  director->mainLoop();
  director->mainLoop();
  ASSERT_EQ(app.times.size(), 2u);
  // 0.25 already in the first frame's update: the clock moves before the application is called,
  // and by the raw delta. Adding the replaced delta would give about 0.017 here.
  EXPECT_FLOAT_EQ(app.times[0], 0.25f);
  EXPECT_FLOAT_EQ(app.times[1], 0.5f);
}

TEST_F(DirectorTest, AFrameWithATinyDeltaRunsNothing) {
  for (double dt : {0.0, 1e-8}) {
    // Both values are too small to count as a frame: no updates, no draw counted, and the result
    // says skipped.
    director->setFixedDeltaTime(dt);
    EXPECT_EQ(director->mainLoop(), engine::Director::FrameResult::kSkipped) << dt;
  }
  EXPECT_TRUE(app.events.empty());
  EXPECT_EQ(director->getTotalFrames(), 0u);
}

TEST_F(DirectorTest, PausedFramesDrawButRunNoUpdates) {
  director->setFixedDeltaTime(0.01);
  director->pause();
  EXPECT_EQ(director->mainLoop(), engine::Director::FrameResult::kRan);
  EXPECT_TRUE(app.events.empty());
  // A paused frame still counts as a frame, unlike a skipped one.
  EXPECT_EQ(director->getTotalFrames(), 1u);
  director->resume();
  director->mainLoop();
  EXPECT_EQ(app.events, (std::vector<std::string>{"logic", "sched"}));
}

TEST_F(DirectorTest, StoppedLoopRunsNothingAndRestartSkipsOneFrame) {
  director->setFixedDeltaTime(0.01);
  director->stopAnimation();
  EXPECT_EQ(director->mainLoop(), engine::Director::FrameResult::kStopped);
  director->startAnimation();  // asks for a zero delta: the time spent away is not a frame
  // The zero delta that was asked for wins over the fixed 0.01 for one frame, and the next frame
  // uses the fixed value again.
  EXPECT_EQ(director->mainLoop(), engine::Director::FrameResult::kSkipped);
  EXPECT_EQ(director->mainLoop(), engine::Director::FrameResult::kRan);
  EXPECT_EQ(app.events, (std::vector<std::string>{"logic", "sched"}));
}

TEST_F(DirectorTest, MeasuredDeltaComesFromTheWallClock) {
  director->mainLoop();  // the first measured frame may be tiny
  // Leaves the delta of the next frame as the single entry to check.
  app.deltas.clear();
  usleep(20000);
  ASSERT_EQ(director->mainLoop(), engine::Director::FrameResult::kRan);
  ASSERT_EQ(app.deltas.size(), 1u);
  // A little under the 20 ms slept, to leave room for clock rounding. A stall beyond 0.2 s would
  // be reported as 1/60 s and fail here, not at the upper bound.
  EXPECT_GE(app.deltas[0], 0.019f);
  EXPECT_LE(app.deltas[0], 0.2f);
  EXPECT_GE(director->getTotalTime(), app.deltas[0]);
}

TEST_F(DirectorTest, EndRequestCallsOnEndAndTearsTheSceneDown) {
  director->setFixedDeltaTime(0.01);
  engine::Scene* scene = engine::Scene::create();
  // Keeps the scene alive through the teardown so its state can still be read. The count of 1 at
  // the end shows that the director and the pool have let go.
  scene->retain();
  director->runWithScene(scene);
  EXPECT_TRUE(scene->isRunning());
  director->mainLoop();
  // Only a request: the teardown happens in the next mainLoop call, which runs no updates of its
  // own.
  director->end();
  EXPECT_EQ(director->mainLoop(), engine::Director::FrameResult::kEnded);
  // Once ended the loop stays ended, and the single "end" in the list shows that onEnd is not
  // called again.
  EXPECT_EQ(director->mainLoop(), engine::Director::FrameResult::kEnded);
  EXPECT_EQ(app.events, (std::vector<std::string>{"logic", "sched", "end"}));
  EXPECT_FALSE(scene->isRunning());
  EXPECT_EQ(director->getRunningScene(), nullptr);
  EXPECT_EQ(scene->getReferenceCount(), 1u);
  scene->release();
}

TEST_F(DirectorTest, EndListenersRunOnceAfterOnEndWhileTheSchedulerStillExists) {
  director->setFixedDeltaTime(0.01);
  int kept = director->addEndListener([this] {
    app.events.push_back("end-listener");
    // Services stop here and unschedule themselves from a live scheduler.
    director->getScheduler()->unscheduleUpdate(target);
  });
  int dropped = director->addEndListener([this] { app.events.push_back("dropped"); });
  // Removed before the end, so its event must be missing from the list.
  director->removeEndListener(dropped);
  (void)kept;
  director->end();
  director->mainLoop();
  // The listeners have already run in the frame above, and destroying the director must not run
  // them a second time.
  engine::Director::destroyInstance();
  // TearDown uses this pointer, so it has to refer to a live director again.
  director = engine::Director::getInstance();
  EXPECT_EQ(app.events, (std::vector<std::string>{"end", "end-listener"}));
}

TEST(DirectorServices, StartWithADirectorAndStopWhenItTearsDown) {
  // A director left by an earlier test would start the first service at once, and the check for an
  // empty log would fail.
  engine::Director::destroyInstance();
  std::vector<std::string> log;
  // Registered while no director exists: waits for one.
  engine::Director::registerService(
      "first", [&] { log.push_back("start first"); },
      [&] {
        // Still able to reach the scheduler while stopping.
        log.push_back(engine::Director::getInstance()->getScheduler() ? "stop first" : "no");
      });
  EXPECT_TRUE(log.empty());
  engine::Director::getInstance();
  // Registered with a director running: starts at once.
  engine::Director::registerService("second", [&] { log.push_back("start second"); },
                                    [&] { log.push_back("stop second"); });
  engine::Director::getInstance()->end();
  // The teardown happens here and stops the services in the reverse of their starting order.
  // Destroying the director afterwards adds no second stop.
  engine::Director::getInstance()->mainLoop();
  engine::Director::destroyInstance();
  EXPECT_EQ(log, (std::vector<std::string>{"start first", "start second", "stop second",
                                           "stop first"}));
  // The next director starts them again; unregistering a running one stops it.
  log.clear();
  // Registrations outlive the director, so both services start again without being registered
  // anew.
  engine::Director::getInstance();
  // Stops the second service straight away, which is why its stop comes before that of the first,
  // logged when the director is destroyed.
  engine::Director::unregisterService("second");
  engine::Director::destroyInstance();
  // No director is running, so there is nothing to stop, and the next director must start nothing.
  // Both services have to be gone by the end of the test because their callbacks refer to its
  // local log.
  engine::Director::unregisterService("first");
  engine::Director::getInstance();
  engine::Director::destroyInstance();
  EXPECT_EQ(log, (std::vector<std::string>{"start first", "start second", "stop second",
                                           "stop first"}));
}

TEST_F(DirectorTest, MatrixStacksPushMultiplyAndPop) {
  using Stack = engine::Director::MatrixStack;
  const engine::Mat4 base = director->getMatrix(Stack::kModelView);
  // Copies the top matrix, so the changes below affect the copy and the pop brings back the
  // original.
  director->pushMatrix(Stack::kModelView);
  director->multiplyMatrix(Stack::kModelView, engine::Mat4::translation(5.0f, 6.0f));
  director->multiplyMatrix(Stack::kModelView, engine::Mat4::scale(2.0f, 2.0f));
  engine::Vec2 p = director->getMatrix(Stack::kModelView).transformPoint(engine::Vec2(1.0f, 1.0f));
  // The matrix multiplied last acts first: (1, 1) is scaled to (2, 2) and then moved to (7, 8).
  // The other order would give (12, 14).
  EXPECT_EQ(p, engine::Vec2(7.0f, 8.0f));
  director->popMatrix(Stack::kModelView);
  EXPECT_EQ(director->getMatrix(Stack::kModelView), base);
  testsupport::LogCapture log;
  director->popMatrix(Stack::kModelView);  // the last one stays
  EXPECT_TRUE(log.contains("Director: pop of the last matrix refused"));
  EXPECT_EQ(director->getMatrix(Stack::kModelView), base);
}

TEST_F(DirectorTest, ReplaceSceneSwapsAtTheNextFrame) {
  director->setFixedDeltaTime(0.01);
  engine::Scene* first = engine::Scene::create();
  engine::Scene* second = engine::Scene::create();
  director->runWithScene(first);
  // Only notes the new scene. The first one stays the running scene until the next mainLoop call.
  director->replaceScene(second);
  EXPECT_EQ(director->getRunningScene(), first);
  director->mainLoop();
  EXPECT_EQ(director->getRunningScene(), second);
  EXPECT_TRUE(second->isRunning());
}

TEST_F(DirectorTest, EachFrameDrainsTheAutoreleasePool) {
  director->setFixedDeltaTime(0.01);
  bool destroyed = false;
  struct Probe : engine::Ref {
    // Stores a pointer to the test's flag because the object is gone by the time the flag is read.
    explicit Probe(bool* flag) : flag_(flag) {}
    ~Probe() override { *flag_ = true; }
    bool* flag_;
  };
  (new Probe(&destroyed))->autorelease();
  EXPECT_FALSE(destroyed);
  // The pool holds the sole reference, so draining it at the end of the frame destroys the object.
  director->mainLoop();
  EXPECT_TRUE(destroyed);
}

TEST_F(DirectorTest, AfterUpdateListenersRunAfterTheScheduler) {
  director->setFixedDeltaTime(0.01);
  int id = director->addAfterUpdateListener([this] { app.events.push_back("after"); });
  director->mainLoop();
  // Removed by the id that adding returned. The second frame then runs without an "after" event.
  director->removeAfterUpdateListener(id);
  director->mainLoop();
  EXPECT_EQ(app.events,
            (std::vector<std::string>{"logic", "sched", "after", "logic", "sched"}));
}

}  // namespace
