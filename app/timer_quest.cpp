#include "app/timer_quest.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "engine/base/log.h"
#include "engine/script/lua_binding.h"
#include "engine/script/script_engine.h"

namespace app {

namespace {

// The runner calls a quest's function (its argument) with no arguments and answers whether the
// first result ends the quest: true, or any number other than zero (0.5 and -3 end it; a string
// such as "1" does not). The engine's protected call only reports a first result cut to an
// integer, which would keep a quest answering 0.5 going and end one answering "1". It is a
// script function so that the quest's call stays inside the script VM; it is left to the
// interpreter, as a trace through it would end at every return to native code.
constexpr char kQuestRunner[] =
    "if jit then jit.off(true, true) end\n"
    "local type = type\n"
    "return function(f)\n"
    "  local r = f()\n"
    "  if r == true then return true end\n"
    "  return type(r) == 'number' and r ~= 0\n"
    "end\n";

// [-0, +(0|1), m] Pushes the runner, made once per script state and kept in its registry, and
// answers true; pushes nothing and answers false when it cannot be made. The registry
// reference is remembered with its state and that state's generation, so a reference into
// another state, or one that is gone, is never used.
bool pushQuestRunner(lua_State* L) {
  static lua_State* owner = nullptr;
  static unsigned generation = 0;
  static int ref = LUA_NOREF;
  if (owner == L && generation == engine::LuaBinding::stateGeneration()) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    return true;
  }
  if (luaL_loadbuffer(L, kQuestRunner, sizeof kQuestRunner - 1, "=TimerQuest") != 0 ||
      lua_pcall(L, 0, 1, 0) != 0 || !lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_pushvalue(L, -1);
  ref = luaL_ref(L, LUA_REGISTRYINDEX);
  owner = L;
  generation = engine::LuaBinding::stateGeneration();
  return true;
}

// Calls the quest's script function with no arguments through the script engine's protected
// call (which logs a script error as "[LUA ERROR] %s" and answers 0), then drops whatever the
// call left on the stack. Only the call's own leftovers are dropped: when Update was called
// from a script, the binding's arguments (the TimerQuest object among them) stay anchored on
// the stack. Returns whether the function asked to end its quest.
bool callHandler(int handler) {
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  lua_State* L = script->getLuaState();
  if (L == nullptr) return false;
  const int top = lua_gettop(L);
  if (!lua_checkstack(L, 3)) {
    engine::log("[LUA ERROR] %s", "stack overflow");
    return false;
  }
  // Without the runner (no memory for it) the result is taken as the engine reports it.
  if (!pushQuestRunner(L)) return script->executeFunctionByHandle(handler, 0) != 0;
  script->pushFunctionByHandle(handler);
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    engine::log("[LUA ERROR] function refid '%d' does not reference a Lua function", handler);
    return false;
  }
  const bool ends = engine::LuaBinding::protectedCall(L, 1) != 0;
  if (lua_gettop(L) > top) lua_settop(L, top);
  return ends;
}

// Gives a script function handle back to the script engine. Once the script state is gone its
// handles are gone with it; asking for the engine then would only create a new state.
void releaseHandler(int handler) {
  if (handler != 0 && engine::ScriptEngine::hasInstance())
    engine::ScriptEngine::getInstance()->releaseFunctionHandle(handler);
}

// Room for one more entry, growing geometrically, so that the insert after it cannot throw.
template <class Container>
void makeRoomForOne(Container& c) {
  if (c.size() == c.capacity()) c.reserve(c.size() < 8 ? 16 : c.size() * 2);
}

}  // namespace

// ---- TimerQuestItem ----

TimerQuestItem::TimerQuestItem(std::uint32_t id, int handler, bool endless, double interval,
                               double end_time, double next_time)
    : id_(id),
      handler_(handler),
      endless_(endless),
      interval_(interval),
      end_time_(end_time),
      next_time_(next_time) {}

TimerQuestItem::~TimerQuestItem() { releaseHandler(handler_); }

bool TimerQuestItem::Run() {
  if (!active_) return true;
  // The function ends its own quest by answering true or a non-zero number. Nothing, false,
  // zero, anything else, or a script error (logged by the engine) lets the quest go on.
  if (callHandler(handler_)) return true;
  next_time_ += interval_;
  ++run_count_;
  if (endless_) return false;
  return next_time_ > end_time_;
}

// ---- TimerQuest ----

TimerQuest::TimerQuest() { due_.reserve(16); }

TimerQuest::~TimerQuest() { Stop(); }

void TimerQuest::dropTaken() {
  by_time_.erase(by_time_.begin(), by_time_.begin() + taken_);
  taken_ = 0;
}

void TimerQuest::schedule(TimerQuestItem* quest) {
  const float key = static_cast<float>(quest->nextTime());
  // A key not above the last taken one would sort into the taken entries.
  if (taken_ != 0 && !(by_time_.begin()[taken_ - 1].first < key)) dropTaken();
  by_time_.insert({key, quest});
}

bool TimerQuest::reschedule(TimerQuestItem* quest) {
  try {
    makeRoomForOne(by_time_);
  } catch (const std::bad_alloc&) {
    return false;
  }
  schedule(quest);
  return true;
}

std::uint32_t TimerQuest::insertNew(int handler, bool endless, double interval, double end_time,
                                    double next_time) {
  // A NaN time would break the order of the by-time map for every other quest.
  if (std::isnan(next_time) || std::isnan(end_time)) {
    engine::log("TimerQuest: quest refused, its time is not a number");
    releaseHandler(handler);
    return 0;
  }
  TimerQuestItem* quest = nullptr;
  try {
    makeRoomForOne(by_time_);
    makeRoomForOne(by_id_);
    quest = new TimerQuestItem(last_id_ + 1, handler, endless, interval, end_time, next_time);
  } catch (const std::bad_alloc&) {
    engine::log("TimerQuest: quest refused, out of memory");
    releaseHandler(handler);
    return 0;
  }
  ++last_id_;
  schedule(quest);
  by_id_.insert({quest->id(), quest});
  return quest->id();
}

std::uint32_t TimerQuest::AddDelayQuest(int handler, double delay) {
  // The one run moves the next time 10 further, beyond the end time, which ends the quest.
  const double t = now_;
  return insertNew(handler, false, 10.0, t + delay + 1.0, t + delay);
}

std::uint32_t TimerQuest::AddPeriodQuest(int handler, double period, double duration) {
  const double t = now_;
  return insertNew(handler, duration < 0, period, t + duration, t + period);
}

std::uint32_t TimerQuest::AddRunTimesQuest(int handler, double interval, unsigned times) {
  // A tenth of an interval of slack so that the last run's next time passes the end time while
  // the run before it does not, whatever rounding the additions bring.
  const double t = now_;
  return insertNew(handler, false, interval, t + interval * times + interval * 0.1,
                   t + interval);
}

void TimerQuest::CancelQuest(std::uint32_t id) {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return;
  // The quest stays in the by-time map until it comes due; it is destroyed then, unrun.
  it->second->setActive(false);
  by_id_.erase(it);
}

const TimerQuestItem* TimerQuest::find(std::uint32_t id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

void TimerQuest::Update(double now, double /*unused*/) {
  if (updating_) {
    // A callback driving its own service would walk the due list a second time while the
    // outer walk holds a quest of it.
    engine::log("TimerQuest::Update called from a timer callback; ignored");
    return;
  }
  if (std::isnan(now)) return;
  now_ = now;
  const float t = static_cast<float>(now);

  // Due prefix: every key below t, and the first (newest) entry whose key equals t; later
  // entries with that same key wait for the next update.
  const auto live = by_time_.begin() + taken_;
  auto end = std::lower_bound(
      live, by_time_.end(), t,
      [](const std::pair<float, TimerQuestItem*>& entry, float key) { return entry.first < key; });
  if (end != by_time_.end() && !(t < end->first)) ++end;
  if (end == live) return;

  try {
    due_.reserve(static_cast<std::size_t>(end - live));
  } catch (const std::bad_alloc&) {
    engine::log("TimerQuest: update skipped, out of memory");
    return;
  }
  for (auto it = live; it != end; ++it) due_.push_back(it->second);
  taken_ = static_cast<std::size_t>(end - by_time_.begin());
  if (taken_ >= by_time_.size() - taken_) dropTaken();

  updating_ = true;
  const std::uint32_t generation = stop_generation_;
  // By index, re-reading the size: the list is not changed during the walk, but nothing here
  // may keep an iterator across a callback.
  for (std::size_t i = 0; i < due_.size(); ++i) {
    TimerQuestItem* quest = due_[i];
    if (!quest->active()) {
      delete quest;
      continue;
    }
    const bool finished = quest->Run();
    if (finished || generation != stop_generation_) {
      CancelQuest(quest->id());
      delete quest;
    } else if (!reschedule(quest)) {
      engine::log("TimerQuest: quest %u dropped, out of memory", quest->id());
      CancelQuest(quest->id());
      delete quest;
    }
  }
  due_.clear();
  updating_ = false;
}

void TimerQuest::Stop() {
  ++stop_generation_;
  // Detach the maps first: a destroyed quest's handle release may reach the script engine,
  // and nothing may find a quest of this service half-destroyed meanwhile.
  core::VectorMap<float, TimerQuestItem*> doomed;
  std::swap(doomed, by_time_);
  const std::size_t taken = taken_;
  taken_ = 0;
  by_id_.clear();
  for (auto it = doomed.begin() + taken; it != doomed.end(); ++it) delete it->second;
}

}  // namespace app
