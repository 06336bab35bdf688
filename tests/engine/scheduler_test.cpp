/*
 * Drives a scheduler by hand with fixed time steps and checks which callbacks ran, in what order
 * and with what elapsed time. Each test builds its own scheduler, and its callbacks write into
 * local vectors, counters or flags that the test compares once update has returned. Where a
 * Targets object is used it is declared after the scheduler, so it is destroyed first and the
 * creators' references go while the scheduler still exists.
 */
#include "engine/base/scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/base/ref.h"

namespace {

// The flag belongs to the test and is written from the destructor, so it has to outlive the
// target. A null pointer means that nobody watches the destruction.
class Target : public engine::Ref {
 public:
  explicit Target(bool* destroyed = nullptr) : destroyed_(destroyed) {}
  ~Target() override {
    if (destroyed_) *destroyed_ = true;
  }

 private:
  bool* destroyed_;
};

// Keeps the reference that new gives to the creator and releases it once at the end of the scope.
// A test must therefore not release a target obtained from make itself.
struct Targets {
  std::vector<Target*> list;
  Target* make() {
    list.push_back(new Target);
    return list.back();
  }
  ~Targets() {
    for (Target* t : list) t->release();
  }
};

TEST(Scheduler, RunsUpdatesByPrioritySystemFirstEqualPrioritiesInScheduleOrder) {
  engine::Scheduler s;
  Targets t;
  std::vector<std::string> order;
  auto rec = [&order](const char* name) { return [&order, name](float) { order.push_back(name); }; };
  s.scheduleUpdate(t.make(), 5, false, rec("p5"));
  s.scheduleUpdate(t.make(), 0, false, rec("p0-a"));
  s.scheduleUpdate(t.make(), engine::Scheduler::kPrioritySystem, false, rec("system"));
  s.scheduleUpdate(t.make(), -3, false, rec("p-3"));
  s.scheduleUpdate(t.make(), 0, false, rec("p0-b"));
  s.update(0.1f);
  EXPECT_EQ(order, (std::vector<std::string>{"system", "p-3", "p0-a", "p0-b", "p5"}));
}

TEST(Scheduler, UnscheduleDuringAPassStopsLaterEntriesAtOnce) {
  engine::Scheduler s;
  Targets t;
  Target* a = t.make();
  Target* b = t.make();
  Target* c = t.make();
  std::vector<std::string> order;
  s.scheduleUpdate(a, 0, false, [&](float) {
    order.push_back("a");
    s.unscheduleUpdate(a);  // itself
    s.unscheduleUpdate(b);  // a later entry of the same pass
  });
  s.scheduleUpdate(b, 1, false, [&](float) { order.push_back("b"); });
  s.scheduleUpdate(c, 2, false, [&](float) { order.push_back("c"); });
  // The first pass runs a and c, since a removes b before its turn. The second finds only c, which
  // gives a, c, c.
  s.update(0.1f);
  s.update(0.1f);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "c"}));
  EXPECT_FALSE(s.isUpdateScheduled(a));
  EXPECT_FALSE(s.isUpdateScheduled(b));
}

TEST(Scheduler, EntriesAddedDuringAPassRunFromTheNextFrame) {
  engine::Scheduler s;
  Targets t;
  Target* a = t.make();
  Target* late = t.make();
  std::vector<std::string> order;
  s.scheduleUpdate(a, 0, false, [&](float) {
    order.push_back("a");
    if (!s.isUpdateScheduled(late)) {
      // Lower priority than the running entry: would run first if merged at once.
      s.scheduleUpdate(late, -10, false, [&](float) { order.push_back("late"); });
    }
  });
  s.update(0.1f);
  EXPECT_EQ(order, (std::vector<std::string>{"a"}));
  s.update(0.1f);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "late", "a"}));
}

TEST(Scheduler, RescheduleReplacesTheCallbackAndPriority) {
  engine::Scheduler s;
  Targets t;
  Target* a = t.make();
  Target* b = t.make();
  std::vector<std::string> order;
  s.scheduleUpdate(a, 0, false, [&](float) { order.push_back("a-old"); });
  s.scheduleUpdate(b, 1, false, [&](float) { order.push_back("b"); });
  // The second call for the same target moves it from priority 0 to 2, behind b at 1, and drops
  // the old callback.
  s.scheduleUpdate(a, 2, false, [&](float) { order.push_back("a-new"); });
  s.update(0.1f);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a-new"}));
}

// After the unschedule and the release no reference of the test is left, so the pass itself has to
// keep the target alive until the callback is done.
TEST(Scheduler, TargetReleasedInsideItsCallbackLivesUntilTheCallbackReturns) {
  engine::Scheduler s;
  bool destroyed = false;
  auto* target = new Target(&destroyed);
  bool alive_after_release = false;
  s.scheduleUpdate(target, 0, false, [&](float) {
    s.unscheduleUpdate(target);
    target->release();  // the last outside reference
    alive_after_release = !destroyed;
  });
  s.update(0.1f);
  EXPECT_TRUE(alive_after_release);
  EXPECT_TRUE(destroyed);
}

TEST(Scheduler, PausedTargetsAndAllForTarget) {
  engine::Scheduler s;
  Targets t;
  Target* a = t.make();
  int updates = 0, ticks = 0;
  s.scheduleUpdate(a, 0, false, [&](float) { ++updates; });
  // With an interval of 0 the timer ticks at each update, so the one update after the resume
  // brings both counters to 1.
  s.schedule([&](float) { ++ticks; }, a, 0.0f, false, "tick");
  s.pauseTarget(a);
  EXPECT_TRUE(s.isTargetPaused(a));
  s.update(0.1f);
  s.resumeTarget(a);
  s.update(0.1f);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(ticks, 1);
  s.unscheduleAllForTarget(a);
  s.update(0.1f);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(s.isScheduled("tick", a));
}

TEST(Scheduler, TimersHonourIntervalDelayAndRepeat) {
  engine::Scheduler s;
  Targets t;
  Target* a = t.make();
  std::vector<float> every, once;
  s.schedule([&](float dt) { every.push_back(dt); }, a, 0.25f, false, "every");
  s.schedule([&](float dt) { once.push_back(dt); }, a, 0.0f, 0, 0.3f, false, "once");
  // Ten steps make 1.25 s, so the 0.25 s timer fires five times. The one-shot passes 0.3 s at the
  // third step, at 0.375 s.
  for (int i = 0; i < 10; ++i) s.update(0.125f);  // exact in binary: no rounding at the edges
  EXPECT_EQ(every, (std::vector<float>(5, 0.25f)));
  // The one-shot is due after 0.3 s; it gets the time that had passed by then.
  EXPECT_EQ(once, (std::vector<float>{0.375f}));
  EXPECT_FALSE(s.isScheduled("once", a));
  EXPECT_TRUE(s.isScheduled("every", a));
}

TEST(Scheduler, UnscheduleAllKeepsSystemUpdates) {
  engine::Scheduler s;
  Targets t;
  int system = 0, normal = 0;
  s.scheduleUpdate(t.make(), engine::Scheduler::kPrioritySystem, false, [&](float) { ++system; });
  s.scheduleUpdate(t.make(), 0, false, [&](float) { ++normal; });
  s.unscheduleAll();
  s.update(0.1f);
  EXPECT_EQ(system, 1);
  EXPECT_EQ(normal, 0);
}

TEST(Scheduler, FunctionsQueuedFromAnotherThreadRunAtTheNextUpdate) {
  engine::Scheduler s;
  int ran = 0;
  // The join makes sure the function is queued before the check that it has not run on the worker.
  // The second update then shows that the queue was emptied.
  std::thread worker([&] { s.performFunctionInMainThread([&] { ++ran; }); });
  worker.join();
  EXPECT_EQ(ran, 0);
  s.update(0.1f);
  EXPECT_EQ(ran, 1);
  s.update(0.1f);
  EXPECT_EQ(ran, 1);
}

}  // namespace
