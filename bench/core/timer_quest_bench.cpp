// TimerQuest::Update with many scheduled quests of which a few are due per update, beside two
// peers that fire the same script callbacks: a plain list scanned in full each update, and a
// node-based ordered multimap. Arguments: total quests, quests due per update.
//
// Every quest is endless with period total / due; update k runs at time k, so each update
// finds exactly `due` quests due. Times are kept below 4096 (the service is rebuilt, untimed,
// when they get there) so that single-precision keys stay distinct.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "app/timer_quest.h"
#include "engine/script/script_engine.h"

namespace {

constexpr double kTimeLimit = 4096.0;

int makeHandle() {
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  lua_State* L = script->getLuaState();
  static bool defined = false;
  if (!defined) {
    script->executeString("function bench_tick() end");
    defined = true;
  }
  lua_getglobal(L, "bench_tick");
  const int h = script->referenceFunction(L, lua_gettop(L));
  lua_pop(L, 1);
  return h;
}

void fire(int handle) { engine::ScriptEngine::getInstance()->executeFunctionByHandle(handle, 0); }

// ---- ours ----

struct OursFixture {
  app::TimerQuest tq;
  double t = 0;
  OursFixture(int total, int due) {
    const double period = double(total) / due;
    for (int i = 0; i < total; ++i) {
      // Quest i first comes due at i / due: set "now" so that now + period lands there.
      tq.Update(double(i) / due - period, 0);
      tq.AddPeriodQuest(makeHandle(), period, -1);
    }
    t = 0;
  }
};

void BM_TimerQuestUpdate(benchmark::State& state) {
  const int total = int(state.range(0));
  const int due = int(state.range(1));
  auto* fx = new OursFixture(total, due);
  for (auto _ : state) {
    fx->t += 1.0;
    fx->tq.Update(fx->t, 0);
    if (fx->t >= kTimeLimit) {
      state.PauseTiming();
      delete fx;
      fx = new OursFixture(total, due);
      state.ResumeTiming();
    }
  }
  state.counters["due"] = due;
  state.counters["per_due_quest_ns"] = benchmark::Counter(
      double(state.iterations()) * due, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  delete fx;
}

// ---- peer 1: every quest scanned each update ----

struct ScanQuest {
  int handle;
  double next;
  double period;
};

struct ScanFixture {
  std::vector<ScanQuest> quests;
  double t = 0;
  ScanFixture(int total, int due) {
    const double period = double(total) / due;
    for (int i = 0; i < total; ++i) quests.push_back({makeHandle(), double(i) / due, period});
  }
  void update(double now) {
    for (ScanQuest& q : quests) {
      if (q.next <= now) {
        fire(q.handle);
        q.next += q.period;
      }
    }
  }
};

void BM_ScanListUpdate(benchmark::State& state) {
  const int total = int(state.range(0));
  const int due = int(state.range(1));
  auto* fx = new ScanFixture(total, due);
  for (auto _ : state) {
    fx->t += 1.0;
    fx->update(fx->t);
    if (fx->t >= kTimeLimit) {
      state.PauseTiming();
      delete fx;
      fx = new ScanFixture(total, due);
      state.ResumeTiming();
    }
  }
  state.counters["due"] = due;
  delete fx;
}

// ---- peer 2: std::multimap keyed by next time ----

struct MapFixture {
  std::multimap<float, ScanQuest> byTime;
  std::vector<ScanQuest> dueList;
  double t = 0;
  MapFixture(int total, int due) {
    const double period = double(total) / due;
    for (int i = 0; i < total; ++i) {
      ScanQuest q{makeHandle(), double(i) / due, period};
      byTime.emplace(float(q.next), q);
    }
  }
  void update(double now) {
    auto end = byTime.upper_bound(float(now));
    for (auto it = byTime.begin(); it != end; ++it) dueList.push_back(it->second);
    byTime.erase(byTime.begin(), end);
    for (ScanQuest& q : dueList) {
      fire(q.handle);
      q.next += q.period;
      byTime.emplace(float(q.next), q);
    }
    dueList.clear();
  }
};

void BM_StdMultimapUpdate(benchmark::State& state) {
  const int total = int(state.range(0));
  const int due = int(state.range(1));
  auto* fx = new MapFixture(total, due);
  for (auto _ : state) {
    fx->t += 1.0;
    fx->update(fx->t);
    if (fx->t >= kTimeLimit) {
      state.PauseTiming();
      delete fx;
      fx = new MapFixture(total, due);
      state.ResumeTiming();
    }
  }
  state.counters["due"] = due;
  delete fx;
}

// ---- baseline: the callbacks alone ----

void BM_CallbacksOnly(benchmark::State& state) {
  const int due = int(state.range(1));
  std::vector<int> handles;
  for (int i = 0; i < due; ++i) handles.push_back(makeHandle());
  for (auto _ : state)
    for (int h : handles) fire(h);
  state.counters["due"] = due;
}

void Shapes(benchmark::internal::Benchmark* b) {
  b->Args({10000, 100})->Args({100000, 100})->Args({10000, 1000})->Args({10000, 10});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_TimerQuestUpdate)->Apply(Shapes);
BENCHMARK(BM_StdMultimapUpdate)->Apply(Shapes);
BENCHMARK(BM_ScanListUpdate)->Apply(Shapes);
BENCHMARK(BM_CallbacksOnly)->Apply(Shapes);

}  // namespace

BENCHMARK_MAIN();
