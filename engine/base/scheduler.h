// Scheduler: runs per-frame updates and timers on the main thread, once per frame, with the
// frame delta. The director owns one and calls update(dt) after the application's logic update.
//
// Per-frame updates are ordered by priority, lowest first; equal priorities run in the order
// they were scheduled. kPrioritySystem runs before every other priority. Timers (schedule with
// an interval) run after all per-frame updates.
//
// Changes made from inside a callback follow one rule: an entry removed during a pass is marked
// and does not run again (not even later in the same pass); it is reaped after the pass. An
// entry added during a pass first runs on the next frame. The target of a running entry is
// retained until its callback returns.
//
// The scheduler does not own targets: a target unschedules itself before it is destroyed
// (Node does so in its destructor).
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace engine {

class Ref;

class Scheduler {
 public:
  using UpdateCallback = std::function<void(float dt)>;

  static constexpr int kPrioritySystem = INT_MIN;
  // Timers repeat forever unless given a repeat count.
  static constexpr unsigned int kRepeatForever = UINT_MAX - 1;

  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // One per-frame update per target; scheduling a target again replaces its callback and
  // priority (the new entry runs from the next frame).
  void scheduleUpdate(Ref* target, int priority, bool paused, UpdateCallback callback);
  void unscheduleUpdate(Ref* target);
  bool isUpdateScheduled(const Ref* target) const;

  // A timer under (target, key): runs every `interval` seconds (0: every frame), first after
  // `delay`, then `repeat` more times (kRepeatForever: until unscheduled). Scheduling the same
  // key again only changes its interval.
  void schedule(UpdateCallback callback, Ref* target, float interval, unsigned int repeat,
                float delay, bool paused, const std::string& key);
  void schedule(UpdateCallback callback, Ref* target, float interval, bool paused,
                const std::string& key) {
    schedule(std::move(callback), target, interval, kRepeatForever, 0.0f, paused, key);
  }
  void unschedule(const std::string& key, Ref* target);
  bool isScheduled(const std::string& key, const Ref* target) const;

  // Removes the target's update and all its timers.
  void unscheduleAllForTarget(Ref* target);
  // Removes everything except kPrioritySystem updates.
  void unscheduleAll();

  void pauseTarget(Ref* target);
  void resumeTarget(Ref* target);
  bool isTargetPaused(const Ref* target) const;

  // Multiplies the delta handed to callbacks (1.0 by default).
  void setTimeScale(float scale) { time_scale_ = scale; }
  float getTimeScale() const { return time_scale_; }

  // Runs one frame.
  void update(float dt);

  // True while `scheduler` exists. Objects that outlive the director (held by scripts or
  // caches) check before unscheduling themselves from the scheduler they were made with.
  static bool isAlive(const Scheduler* scheduler);

  // Runs `fn` on the main thread at the start of the next update (callable from any thread).
  void performFunctionInMainThread(std::function<void()> fn);

 private:
  struct UpdateEntry {
    Ref* target;
    int priority;
    bool paused;
    bool removed;
    std::uint64_t order;
    UpdateCallback callback;
  };
  struct TimerEntry {
    Ref* target;
    std::string key;
    float interval;
    float delay;
    unsigned int repeat;
    unsigned int runs;
    float elapsed;  // negative until the first run
    bool paused;
    bool removed;
    UpdateCallback callback;
  };

  void reap();
  void mergeAdded();

  std::vector<UpdateEntry> updates_;  // sorted by (priority, order)
  std::vector<UpdateEntry> added_updates_;
  std::vector<TimerEntry> timers_;
  std::vector<TimerEntry> added_timers_;
  std::uint64_t next_order_ = 0;
  std::thread::id owner_;  // the main thread: every call but performFunctionInMainThread
  bool updating_ = false;
  float time_scale_ = 1.0f;
  struct PendingFunctions;
  PendingFunctions* pending_;
};

}  // namespace engine
