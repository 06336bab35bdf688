/*
 * Runs real Lua callbacks through the timer service and judges it by what they append to a script
 * table. The fixture turns a name and a body into a function handle. A test gives that handle to a
 * TimerQuest, moves the clock by passing absolute times to Update, then reads the calls, the
 * quest's fields and whether the engine still holds the function. A second fixture lets callbacks
 * reach back into the service while it walks its due quests. The last test feeds the same random
 * operations to the service and to a small model and compares the order of runs.
 */
#include "app/timer_quest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "engine/script/script_engine.h"
#include "tests/support/log_capture.h"

namespace {

// Quests call real script functions. Each callback made by fn() appends its name to the
// script global `calls`, then answers what the given expression gives.
class TimerQuestTest : public ::testing::Test {
 protected:
  // The engine is a single shared instance, so the `calls` left by an earlier test is replaced
  // before each test.
  void SetUp() override {
    script_ = engine::ScriptEngine::getInstance();
    L_ = script_->getLuaState();
    ASSERT_NE(L_, nullptr);
    ASSERT_EQ(script_->executeString("calls = {}"), 0);
  }

  // A handle to: function() calls[#calls+1] = name; <body> end
  int fn(const std::string& name, const std::string& body = "") {
    // The chunk only builds and returns the function, so loading it records no call. The body
    // comes last because Lua allows `return` only at the end of a block.
    const std::string code =
        "return function() calls[#calls + 1] = '" + name + "' " + body + " end";
    // Restoring this top drops the function once the engine holds a reference to it, and also
    // drops an error message if loading failed.
    const int top = lua_gettop(L_);
    EXPECT_EQ(luaL_loadstring(L_, code.c_str()), 0);
    EXPECT_EQ(lua_pcall(L_, 0, 1, 0), 0);
    const int handle = script_->referenceFunction(L_, -1);
    lua_settop(L_, top);
    EXPECT_GT(handle, 0);
    return handle;
  }

  // Joins the names in the order they ran, such as "c,b,a". An empty table gives "", and "?"
  // stands for a result that has no string form.
  std::string calls() {
    const int top = lua_gettop(L_);
    luaL_loadstring(L_, "return table.concat(calls, ',')");
    lua_pcall(L_, 0, 1, 0);
    std::string out = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "?";
    lua_settop(L_, top);
    return out;
  }

  void resetCalls() { script_->executeString("calls = {}"); }

  // Whether the script engine still holds the function of `handle`.
  bool handleAlive(int handle) {
    const int top = lua_gettop(L_);
    script_->pushFunctionByHandle(handle);
    const bool alive = lua_isfunction(L_, -1);
    lua_settop(L_, top);
    return alive;
  }

  engine::ScriptEngine* script_ = nullptr;
  lua_State* L_ = nullptr;
};

TEST_F(TimerQuestTest, DelayQuestRunsOnceAtTheFirstUpdateReachingItsTime) {
  app::TimerQuest tq;
  // Quest times count from the time of the last Update, so this sets the start to 100.
  tq.Update(100, 0);
  const int h = fn("d");
  const unsigned id = tq.AddDelayQuest(h, 2);
  EXPECT_EQ(id, 1u);
  const app::TimerQuestItem* q = tq.find(id);
  ASSERT_NE(q, nullptr);
  // A delay quest is a repeating one that has no room for a second run: it is due at 100 + 2, ends
  // one later at 103, and its interval of 10 moves the next time to 112, past that end.
  EXPECT_EQ(q->nextTime(), 102.0);
  EXPECT_EQ(q->endTime(), 103.0);
  EXPECT_EQ(q->interval(), 10.0);
  EXPECT_FALSE(q->endless());

  tq.Update(101.9, 0);
  EXPECT_EQ(calls(), "");
  tq.Update(102.5, 0);
  EXPECT_EQ(calls(), "d");
  tq.Update(500, 0);
  EXPECT_EQ(calls(), "d");
  EXPECT_EQ(tq.find(id), nullptr);
  EXPECT_EQ(tq.scheduledCount(), 0u);
  EXPECT_FALSE(handleAlive(h));
  tq.CancelQuest(id);  // finished: nothing happens
  EXPECT_EQ(tq.liveCount(), 0u);
}

TEST_F(TimerQuestTest, RunTimesQuestRunsAtEachIntervalThenFinishes) {
  app::TimerQuest tq;
  const unsigned id = tq.AddRunTimesQuest(fn("r"), 1, 3);
  // The end is 1 * 3 plus a tenth of the interval. After the second run the next time 3 is still
  // within 3.1; after the third it is 4 and the quest is over.
  EXPECT_DOUBLE_EQ(tq.find(id)->endTime(), 3.1);
  std::string seen;
  for (double now : {0.5, 1.0, 1.5, 2.0, 2.9, 3.0, 4.0, 5.0}) {
    // Emptying the table before each update makes "r" mean exactly one run at this time, and a
    // double run would read "r,r".
    resetCalls();
    tq.Update(now, 0);
    if (calls() == "r") seen += std::to_string(now).substr(0, 3) + " ";
  }
  EXPECT_EQ(seen, "1.0 2.0 3.0 ");
  EXPECT_EQ(tq.liveCount(), 0u);
}

TEST_F(TimerQuestTest, EveryQuestRunsOnceWhenFirstDueSinceTheEndTestFollowsTheRun) {
  app::TimerQuest tq;
  // The first quest ends at 0.1 but is first due at 1, and the second ends at 2 but is first due
  // at 5. Both run once, because the end is compared with the next time only after a run.
  tq.AddRunTimesQuest(fn("zero_times"), 1, 0);
  tq.AddPeriodQuest(fn("short_period"), 5, 2);
  tq.Update(0.9, 0);
  EXPECT_EQ(calls(), "");
  tq.Update(1, 0);
  EXPECT_EQ(calls(), "zero_times");
  tq.Update(4.9, 0);
  EXPECT_EQ(calls(), "zero_times");
  tq.Update(5, 0);
  EXPECT_EQ(calls(), "zero_times,short_period");
  tq.Update(100, 0);
  EXPECT_EQ(calls(), "zero_times,short_period");
  EXPECT_EQ(tq.scheduledCount(), 0u);
}

TEST_F(TimerQuestTest, EndlessPeriodQuestEndsOnlyByReturnCancelOrStop) {
  app::TimerQuest tq;
  // A negative total time makes the quest endless.
  const unsigned endless = tq.AddPeriodQuest(fn("e"), 0.5, -1);
  EXPECT_TRUE(tq.find(endless)->endless());
  // Multiples of 0.5 are exact in binary, so each of the 200 updates lands on a due time and gives
  // one run.
  for (int i = 1; i <= 200; ++i) tq.Update(i * 0.5, 0);
  EXPECT_EQ(tq.find(endless)->runCount(), 200);
  // Cancelling removes the id at once, while the schedule entry stays until its time comes; the
  // update at 1000 takes it out.
  tq.CancelQuest(endless);
  EXPECT_EQ(tq.find(endless), nullptr);
  resetCalls();
  tq.Update(1000, 0);
  EXPECT_EQ(calls(), "");  // cancelled: destroyed when due, without running
  EXPECT_EQ(tq.scheduledCount(), 0u);

  const unsigned stopped = tq.AddPeriodQuest(fn("s"), 0.5, -1);
  // The handle has to be read before Stop, since the quest can't be found afterwards.
  const int h = tq.find(stopped)->handler();
  tq.Stop();
  EXPECT_FALSE(handleAlive(h));
  tq.CancelQuest(stopped);  // after Stop every old id is unknown
  EXPECT_EQ(tq.liveCount(), 0u);
}

TEST_F(TimerQuestTest, CallbackResultDecidesWhetherTheQuestEnds) {
  struct Case {
    const char* body;
    bool ends;
  };
  const Case cases[] = {
      {"return true", true}, {"return 1", true},      {"return -3", true},
      {"", false},           {"return false", false}, {"return 0", false},
      {"return nil", false}, {"return 'x'", false},   {"return {}", false},
      // Any non-zero number ends the quest, not only those that survive a cut to an integer;
      // a numeric string is not a number.
      {"return 0.5", true},  {"return 1e30", true},   {"return -0.25", true},
      {"return '1'", false},
  };
  // Each case gets a new service with its clock at 0 and an endless quest, so the callback's
  // result is the only thing that can end it.
  for (const Case& c : cases) {
    app::TimerQuest tq;
    const unsigned id = tq.AddPeriodQuest(fn("c", c.body), 1, -1);
    tq.Update(1, 0);
    EXPECT_EQ(tq.find(id) == nullptr, c.ends) << c.body;
  }
}

// The helper that reads a callback's result is kept per script state: a new state (after the
// engine is made again) must get its own, not a reference into the old state's registry.
TEST(TimerQuestScriptState, CallbackResultsAreReadInEveryNewScriptState) {
  for (int round = 0; round < 3; ++round) {
    engine::ScriptEngine::destroyInstance();
    engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
    lua_State* L = script->getLuaState();
    // As an integer 0.5 would be cut to 0 and the quest would go on, so its end shows that the
    // number was read in full.
    ASSERT_EQ(script->executeString("ran = 0; function half() ran = ran + 1; return 0.5 end"), 0);
    // The service lives inside the round, so it is gone before the next round destroys the engine
    // that holds its handles.
    app::TimerQuest tq;
    lua_getglobal(L, "half");
    const unsigned id = tq.AddPeriodQuest(script->referenceFunction(L, lua_gettop(L)), 1, -1);
    lua_pop(L, 1);
    tq.Update(1, 0);
    EXPECT_EQ(tq.find(id), nullptr) << "round " << round;
    ASSERT_EQ(script->executeString("assert(ran == 1)"), 0) << "round " << round;
  }
}

TEST_F(TimerQuestTest, ScriptErrorInACallbackIsLoggedAndTheQuestGoesOn) {
  testsupport::LogCapture log;
  app::TimerQuest tq;
  const unsigned id = tq.AddRunTimesQuest(fn("boom", "error('timer broke')"), 1, 5);
  tq.Update(1, 0);
  EXPECT_TRUE(log.mentions("[LUA ERROR]"));
  EXPECT_TRUE(log.mentions("timer broke"));
  ASSERT_NE(tq.find(id), nullptr);
  // A failed call counts as a run without a result: the next time moves on from 1 to 2, well
  // within the end of 5.5.
  EXPECT_EQ(tq.find(id)->runCount(), 1);
  EXPECT_EQ(tq.find(id)->nextTime(), 2.0);
}

TEST_F(TimerQuestTest, FarBehindQuestCatchesUpOneRunPerUpdate) {
  app::TimerQuest tq;
  const unsigned id = tq.AddPeriodQuest(fn("p"), 1, -1);
  tq.Update(10, 0);
  EXPECT_EQ(calls(), "p");
  // The next time grows from the planned time and not from the clock, so it is 1 + 1 although the
  // time is 10. The quest is due again at once but waits for another Update, and three updates
  // bring it to 4.
  EXPECT_EQ(tq.find(id)->nextTime(), 2.0);
  tq.Update(10, 0);
  tq.Update(10, 0);
  EXPECT_EQ(calls(), "p,p,p");
  EXPECT_EQ(tq.find(id)->nextTime(), 4.0);
}

TEST_F(TimerQuestTest, EqualKeysRunNewestFirstAndOnlyTheFirstOneAtExactlyTheirTime) {
  app::TimerQuest tq;
  tq.AddDelayQuest(fn("older"), 2);
  tq.AddDelayQuest(fn("newer"), 2);
  tq.AddDelayQuest(fn("later"), 3);
  // A new entry goes in front of those with the same key, so "newer" precedes "older" in the
  // schedule.
  tq.Update(2.5, 0);
  EXPECT_EQ(calls(), "newer,older");

  // At exactly the shared key only the first entry with that key is due.
  app::TimerQuest exact;
  exact.AddDelayQuest(fn("a"), 2);
  exact.AddDelayQuest(fn("b"), 2);
  exact.AddDelayQuest(fn("c"), 2);
  resetCalls();
  exact.Update(2, 0);
  EXPECT_EQ(calls(), "c");
  // The due part ends at the first key not below the time, plus that one entry if its key is
  // equal. With "c" gone, "b" is at the front, so the same time again takes one more.
  exact.Update(2, 0);
  EXPECT_EQ(calls(), "c,b");
  exact.Update(2, 0);
  EXPECT_EQ(calls(), "c,b,a");
}

TEST_F(TimerQuestTest, KeysAreSinglePrecision) {
  // 16777217 is not a float: its key rounds to 16777216, so an update at that float runs it.
  app::TimerQuest tq;
  // From 2^24 on, floats are 2 apart, and 16777217 lies halfway and rounds to the even neighbour.
  // With a key in double precision the update below would come 1 too early.
  tq.AddDelayQuest(fn("f"), 16777217.0);
  tq.Update(16777216.0, 0);
  EXPECT_EQ(calls(), "f");
}

TEST_F(TimerQuestTest, IdsStartAtOneAndKeepIncreasing) {
  app::TimerQuest tq;
  EXPECT_EQ(tq.AddDelayQuest(fn("a"), 1), 1u);
  EXPECT_EQ(tq.AddPeriodQuest(fn("b"), 1, 1), 2u);
  // Both quests end after one run: the next time of the first becomes 11, past its end 2, and that
  // of the second 2, past its end 1. Neither this nor the Stop below sets the counter back, so an
  // old id can't name a newer quest.
  tq.Update(10, 0);
  EXPECT_EQ(tq.liveCount(), 0u);
  EXPECT_EQ(tq.AddRunTimesQuest(fn("c"), 1, 1), 3u);
  tq.Stop();
  EXPECT_EQ(tq.AddDelayQuest(fn("d"), 1), 4u);
}

// The callbacks below reach the service through a script global.
app::TimerQuest* g_service = nullptr;
// The id that cancelTarget cancels. It keeps its value from test to test, so a test sets it before
// its Update.
unsigned g_target = 0;

// Lua calls plain C functions, which carry no object, so these find the service through the
// global. The 0 they return is the number of results handed to the script.
int cancelTarget(lua_State*) {
  g_service->CancelQuest(g_target);
  return 0;
}
int stopService(lua_State*) {
  g_service->Stop();
  return 0;
}
int addDueQuest(lua_State* L) {
  // A quest that is already due when made: it waits for the next update.
  lua_getglobal(L, "late");
  const int h = engine::ScriptEngine::getInstance()->referenceFunction(L, lua_gettop(L));
  lua_pop(L, 1);
  // With the clock at 2 this is due at -3, ahead of any other entry, and still has to wait,
  // because the due quests were taken out before the callbacks began.
  g_service->AddDelayQuest(h, -5);
  return 0;
}
int nestedUpdate(lua_State*) {
  g_service->Update(1000, 0);
  return 0;
}

// Adds script functions that act on the service under test. They stay registered in the shared Lua
// state after a test, so a callback may use them only while g_service is set.
class TimerQuestCallbackTest : public TimerQuestTest {
 protected:
  void SetUp() override {
    // The base must go first, as it fetches the script_ and L_ used below.
    TimerQuestTest::SetUp();
    lua_register(L_, "cancel_target", cancelTarget);
    lua_register(L_, "stop_service", stopService);
    lua_register(L_, "add_due_quest", addDueQuest);
    lua_register(L_, "nested_update", nestedUpdate);
    // A script global, because addDueQuest looks the function up by this name.
    script_->executeString("function late() calls[#calls + 1] = 'late' end");
    g_service = &tq_;
  }
  void TearDown() override { g_service = nullptr; }
  app::TimerQuest tq_;
};

TEST_F(TimerQuestCallbackTest, CancellingAQuestDueLaterInTheSameUpdatePreventsItsRun) {
  tq_.AddDelayQuest(fn("victim"), 2);                        // key 2, runs second
  tq_.AddDelayQuest(fn("canceller", "cancel_target()"), 1);  // key 1, runs first
  // The victim was added first to a new service, so its id is 1.
  g_target = 1;
  const int victim_handle = tq_.find(1)->handler();
  // At 5 both quests are already in the due list when the canceller runs. The walk must therefore
  // look again at whether a quest is still active before it calls it.
  tq_.Update(5, 0);
  EXPECT_EQ(calls(), "canceller");
  EXPECT_FALSE(handleAlive(victim_handle));
  EXPECT_EQ(tq_.scheduledCount(), 0u);
}

TEST_F(TimerQuestCallbackTest, CancellingItsOwnQuestEndsItWithoutAnotherRun) {
  const unsigned id = tq_.AddPeriodQuest(fn("self", "cancel_target()"), 1, -1);
  g_target = id;
  // The callback returns nothing, so the quest would normally go on at 2. The schedule is counted
  // only after the updates at 2 and 3, which would take out an entry put back for 2.
  tq_.Update(1, 0);
  EXPECT_EQ(tq_.find(id), nullptr);
  tq_.Update(2, 0);
  tq_.Update(3, 0);
  EXPECT_EQ(calls(), "self");
  EXPECT_EQ(tq_.scheduledCount(), 0u);
}

TEST_F(TimerQuestCallbackTest, QuestsMadeDuringAnUpdateWaitForTheNextOne) {
  tq_.AddDelayQuest(fn("maker", "add_due_quest()"), 1);
  tq_.Update(2, 0);
  EXPECT_EQ(calls(), "maker");
  // The maker has finished by now, its next time 11 being past its end at 2, so the one live quest
  // is the new one.
  EXPECT_EQ(tq_.liveCount(), 1u);
  tq_.Update(2, 0);
  EXPECT_EQ(calls(), "maker,late");
}

TEST_F(TimerQuestCallbackTest, StopDuringAnUpdateLeavesTheDueListToTheWalk) {
  tq_.AddPeriodQuest(fn("second"), 2, -1);                     // due, walked after the Stop
  tq_.AddPeriodQuest(fn("stopper", "stop_service()"), 1, -1);  // due, runs first
  tq_.AddDelayQuest(fn("not_due"), 50);                        // in the by-time map: destroyed
  // Both handles are fetched now because Stop forgets the ids.
  const int not_due_handle = tq_.find(3)->handler();
  const int second_handle = tq_.find(1)->handler();
  // At 3 the due list holds the stopper with key 1 and "second" with key 2, already out of the
  // schedule. Stop therefore destroys only "not_due", and "second" gets its one run when the walk
  // reaches it.
  tq_.Update(3, 0);
  EXPECT_EQ(calls(), "stopper,second");
  EXPECT_FALSE(handleAlive(not_due_handle));
  // Stopped quests are not rescheduled: no id could reach them any more.
  EXPECT_FALSE(handleAlive(second_handle));
  EXPECT_EQ(tq_.scheduledCount(), 0u);
  EXPECT_EQ(tq_.liveCount(), 0u);
  tq_.Update(100, 0);
  EXPECT_EQ(calls(), "stopper,second");
}

TEST_F(TimerQuestCallbackTest, NestedUpdateFromACallbackIsIgnored) {
  testsupport::LogCapture log;
  tq_.AddPeriodQuest(fn("outer", "nested_update()"), 1, -1);
  tq_.AddPeriodQuest(fn("other"), 1, -1);
  tq_.Update(1.5, 0);
  EXPECT_EQ(calls(), "other,outer");
  // Had the nested call at 1000 gone through, the clock would stand there. Both quests are back in
  // the schedule for 2.
  EXPECT_EQ(tq_.now(), 1.5);
  EXPECT_TRUE(log.contains("TimerQuest::Update called from a timer callback; ignored"));
  EXPECT_EQ(tq_.scheduledCount(), 2u);
}

TEST_F(TimerQuestTest, DestroyingTheServiceReleasesEveryHandle) {
  int handles[3];
  {
    // The inner block ends the service's life before the handles are checked again.
    app::TimerQuest tq;
    handles[0] = fn("a");
    handles[1] = fn("b");
    handles[2] = fn("c");
    tq.AddDelayQuest(handles[0], 1);
    tq.AddPeriodQuest(handles[1], 1, -1);
    tq.AddRunTimesQuest(handles[2], 1, 2);
    tq.CancelQuest(2);  // cancelled but still scheduled
    for (int h : handles) EXPECT_TRUE(handleAlive(h));
  }
  for (int h : handles) EXPECT_FALSE(handleAlive(h));
  EXPECT_EQ(calls(), "");
}

TEST_F(TimerQuestTest, TimesThatAreNotNumbersAreRefused) {
  testsupport::LogCapture log;
  app::TimerQuest tq;
  const int h = fn("nan");
  // An id of 0 means refused. The service takes over the handle even then and releases it, so the
  // caller has nothing to clean up.
  EXPECT_EQ(tq.AddDelayQuest(h, std::nan("")), 0u);
  EXPECT_TRUE(log.contains("TimerQuest: quest refused, its time is not a number"));
  EXPECT_FALSE(handleAlive(h));
  // Here the first due time is a proper 1 and only the end is NaN, which is refused as well.
  EXPECT_EQ(tq.AddPeriodQuest(fn("p"), 1, std::nan("")), 0u);
  EXPECT_EQ(tq.scheduledCount(), 0u);
  // The refusals used up no id, so the first accepted quest gets 1.
  EXPECT_EQ(tq.AddDelayQuest(fn("ok"), 1), 1u);
  // NaN compares false with every key, so it has no place in a sorted schedule. The update is
  // ignored and the clock stays at 0.
  tq.Update(std::nan(""), 0);
  EXPECT_EQ(tq.now(), 0.0);
  tq.Update(2, 0);
  EXPECT_EQ(calls(), "ok");
}

// The service's order of runs against a plain model of the same rules (by-time entries in one
// sorted array, new entries at the lower bound of their key, the due prefix erased at once),
// over random adds, cancels and updates, with times that repeat and sometimes go back.
struct ModelQuest {
  unsigned id;
  bool endless, returns_true;
  // These stay doubles while they add up; only the schedule key is cut to float.
  double interval, end, next;
  bool active = true;
};

// A quest is in by_id while it is live and in by_time while it has an entry. A cancelled quest
// leaves the first at once and the second when its key comes due.
struct Model {
  std::vector<std::pair<float, ModelQuest*>> by_time;
  std::map<unsigned, ModelQuest*> by_id;
  // Quests are freed only with the model, so stale entries and the due list never point at a
  // deleted one.
  std::vector<ModelQuest*> owned;
  unsigned last_id = 0;
  double now = 0;
  std::string calls;

  ~Model() {
    for (ModelQuest* q : owned) delete q;
  }
  void schedule(ModelQuest* q) {
    // With keys 1, 2, 2 a new 2 goes in at index 1, before both others, which gives newest first
    // among equals.
    auto at = std::lower_bound(by_time.begin(), by_time.end(), float(q->next),
                               [](const auto& e, float k) { return e.first < k; });
    by_time.insert(at, {float(q->next), q});
  }
  unsigned add(bool endless, bool returns_true, double interval, double end, double next) {
    auto* q = new ModelQuest{++last_id, endless, returns_true, interval, end, next};
    owned.push_back(q);
    schedule(q);
    by_id[q->id] = q;
    return q->id;
  }
  // Does nothing for an id that is unknown, finished or already cancelled.
  void cancel(unsigned id) {
    auto it = by_id.find(id);
    if (it == by_id.end()) return;
    it->second->active = false;
    by_id.erase(it);
  }
  void update(double t_now) {
    now = t_now;
    const float t = float(t_now);
    auto end = std::lower_bound(by_time.begin(), by_time.end(), t,
                                [](const auto& e, float k) { return e.first < k; });
    // The lower bound has a key of at least t, so this test means equality. For t = 2 and keys 1,
    // 2, 2, 3 the due part becomes 1 and the first 2.
    if (end != by_time.end() && !(t < end->first)) ++end;
    std::vector<ModelQuest*> due;
    for (auto it = by_time.begin(); it != end; ++it) due.push_back(it->second);
    // Erased before the walk, so a quest scheduled again with a time already past waits for the
    // next update.
    by_time.erase(by_time.begin(), end);
    for (ModelQuest* q : due) {
      if (!q->active) continue;
      calls += "q" + std::to_string(q->id) + ",";
      bool finished = q->returns_true;
      if (!finished) {
        q->next += q->interval;
        // A next time equal to the end still allows another run.
        finished = !q->endless && q->next > q->end;
      }
      if (finished) {
        cancel(q->id);
      } else {
        schedule(q);
      }
    }
  }
};

TEST_F(TimerQuestTest, RunsInTheSameOrderAsThePlainModel) {
  script_->executeString("trace = {}");
  std::mt19937 rng(2024);
  for (int round = 0; round < 4; ++round) {
    app::TimerQuest tq;
    Model model;
    script_->executeString("trace = {}");
    double now = 0;
    for (int step = 0; step < 1500; ++step) {
      // Values 0 to 3 add a quest, 4 cancels one if any was ever made, and the rest update.
      const unsigned op = rng() % 10;
      // Small integer and half steps make equal keys common.
      const double a = double(int(rng() % 9) - 1) * 0.5;
      // The range of a is -0.5 to 3.5 and that of b is -2 to 4, so some delays lie in the past and
      // a negative b makes a period quest endless.
      const double b = double(int(rng() % 7) - 2);
      const bool returns_true = rng() % 8 == 0;
      if (op < 4) {
        // The callback's text contains the id, so it is worked out before the quest exists; the
        // comparison of got and want below confirms it.
        const unsigned next_id = model.last_id + 1;
        const std::string code = "return function() trace[#trace + 1] = 'q" +
                                 std::to_string(next_id) + ",' " +
                                 (returns_true ? "return true" : "") + " end";
        luaL_loadstring(L_, code.c_str());
        lua_pcall(L_, 0, 1, 0);
        const int h = script_->referenceFunction(L_, -1);
        lua_pop(L_, 1);
        const double t = model.now;
        unsigned got = 0, want = 0;
        switch (op) {
          case 0:
          case 1:
            got = tq.AddDelayQuest(h, a);
            want = model.add(false, returns_true, 10.0, t + a + 1.0, t + a);
            break;
          case 2: {
            // Adding 0.5 keeps the period positive, between 0.5 and 4.
            const double period = std::fabs(a) + 0.5;
            got = tq.AddPeriodQuest(h, period, b * 2);
            want = model.add(b < 0, returns_true, period, t + b * 2, t + period);
            break;
          }
          default: {
            const double interval = std::fabs(a) + 0.5;
            const unsigned times = rng() % 4;
            got = tq.AddRunTimesQuest(h, interval, times);
            want = model.add(false, returns_true, interval, t + interval * times + interval * 0.1,
                             t + interval);
            break;
          }
        }
        ASSERT_EQ(got, want);
      } else if (op < 5 && model.last_id > 0) {
        // Picks from every id given out so far, including finished and cancelled ones, which both
        // sides must ignore.
        const unsigned id = 1 + rng() % model.last_id;
        tq.CancelQuest(id);
        model.cancel(id);
      } else {
        // Mostly forward, sometimes the same time again, rarely back.
        const unsigned move = rng() % 10;
        now += move < 6 ? 0.5 : move < 9 ? 0.0 : -1.0;
        tq.Update(now, 0);
        model.update(now);
      }
      // The two counts are compared separately because cancelled entries that are not yet due
      // count only as scheduled.
      ASSERT_EQ(tq.liveCount(), model.by_id.size()) << "step " << step;
      ASSERT_EQ(tq.scheduledCount(), model.by_time.size()) << "step " << step;
    }
    // Each entry ends in its own comma, so joining without a separator gives the same form as
    // model.calls.
    luaL_loadstring(L_, "return table.concat(trace)");
    lua_pcall(L_, 0, 1, 0);
    const std::string ran = lua_tostring(L_, -1);
    lua_pop(L_, 1);
    EXPECT_EQ(ran, model.calls) << "round " << round;
    // Makes sure the comparison above covered many runs and not two nearly empty strings.
    EXPECT_GT(model.calls.size(), 1000u);
  }
}

}  // namespace
