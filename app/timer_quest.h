// TimerQuest: the scripts' timer service. A script registers script functions (held as function
// handles of the script engine) to run after a delay, at a period for a while, or a number of
// times, and drives the service by calling Update with the current time once per frame.
//
// Each registration is a quest (TimerQuestItem) with an id, never reused, by which it can be
// cancelled. Quests are kept ordered by their next run time, so an update touches only the
// quests that are due.
//
// Quest life:
//
//        Add*Quest                    Update: due                run continues
//   ----------------> Scheduled ------------------> Due -------------------------+
//                     (by time +      ^                  (due list)              |
//                      by id)         +------------------------------------------+
//                        |                                |  run says finished
//            CancelQuest |                                +--------------------> Destroyed
//                        v                                |
//                    Cancelled  ---- comes due ---------------------------------> Destroyed
//              (inactive, by time only)          (without running)
//
//   Stop() destroys every quest in the by-time map and empties both maps.
//
// A quest releases its script function handle exactly when it is destroyed.
//
// Callbacks may add, cancel or stop quests during an update: new quests wait for a later
// update (even if already due); a cancelled quest still in the due list is destroyed without
// running when the walk reaches it; Stop leaves the quests already in the due list to the walk,
// which still runs them, and they are destroyed afterwards instead of being rescheduled (after
// a Stop no id reaches them any more). A nested Update from inside a callback is ignored.
//
// Main thread only: Update and every callback run on the thread that calls Update.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector_map.h"

namespace app {

class TimerQuestItem {
 public:
  TimerQuestItem(std::uint32_t id, int handler, bool endless, double interval, double end_time,
                 double next_time);
  // Releases the script function handle (when there is one).
  ~TimerQuestItem();
  TimerQuestItem(const TimerQuestItem&) = delete;
  TimerQuestItem& operator=(const TimerQuestItem&) = delete;

  // Runs the quest once. Returns true when it is finished: it was inactive, its function
  // returned true or a non-zero number, or (not endless) its next time has passed the end time.
  // Otherwise the next time has moved on by one interval and the run was counted.
  bool Run();

  std::uint32_t id() const { return id_; }
  int handler() const { return handler_; }
  bool endless() const { return endless_; }
  double interval() const { return interval_; }
  double endTime() const { return end_time_; }
  double nextTime() const { return next_time_; }
  int runCount() const { return run_count_; }
  bool active() const { return active_; }
  void setActive(bool active) { active_ = active; }

 private:
  std::uint32_t id_;
  int handler_;  // script function handle; 0 = none
  bool endless_;
  double interval_;
  double end_time_;
  double next_time_;
  int run_count_ = 0;
  bool active_ = true;
};

class TimerQuest {
 public:
  TimerQuest();
  // Stop(), then frees the storage.
  ~TimerQuest();
  TimerQuest(const TimerQuest&) = delete;
  TimerQuest& operator=(const TimerQuest&) = delete;

  // Each Add returns the new quest's id; 0 (and the handler is released) when a time would not
  // be a number or the memory for the quest cannot be had.
  // Runs once, `delay` after the current time.
  std::uint32_t AddDelayQuest(int handler, double delay);
  // Runs every `period` until `duration` after the current time; for ever when `duration` is
  // negative.
  std::uint32_t AddPeriodQuest(int handler, double period, double duration);
  // Runs `times` times, `interval` apart (at least once).
  std::uint32_t AddRunTimesQuest(int handler, double interval, unsigned times);

  // Unknown, finished or already cancelled ids do nothing.
  void CancelQuest(std::uint32_t id);

  // Runs every due quest. The second argument is accepted and ignored. A time that is not a
  // number is ignored.
  void Update(double now, double unused = 0.0);

  // Destroys every quest in the by-time map and empties both maps.
  void Stop();

  // Introspection for tools and tests.
  std::size_t scheduledCount() const { return by_time_.size() - taken_; }
  std::size_t liveCount() const { return by_id_.size(); }
  std::uint32_t lastId() const { return last_id_; }
  double now() const { return now_; }
  const TimerQuestItem* find(std::uint32_t id) const;

 private:
  // Makes the quest and puts it in both maps; 0 (and the handler released) when refused.
  std::uint32_t insertNew(int handler, bool endless, double interval, double end_time,
                          double next_time);
  // Puts the quest in the by-time map; the map must have room for one more entry.
  void schedule(TimerQuestItem* quest);
  // schedule() after making room; false when the room cannot be had.
  bool reschedule(TimerQuestItem* quest);
  void dropTaken();

  // Fields in this order; the due list is the working list of one update.
  core::VectorMap<float, TimerQuestItem*> by_time_;
  std::uint32_t last_id_ = 0;
  double now_ = 0.0;
  core::VectorMap<std::uint32_t, TimerQuestItem*> by_id_;
  std::vector<TimerQuestItem*> due_;

  // The first taken_ entries of by_time_ were already moved to a due list; they are no longer
  // part of the map and are erased in bulk (once they are at least as many as the live ones),
  // so an update costs what its due quests cost rather than a shift of the whole map. The live
  // entries [taken_, end) are sorted and no key among them is below a taken one.
  std::size_t taken_ = 0;
  bool updating_ = false;
  // Counts Stop() calls, so an update can tell that its due quests were stopped under it.
  std::uint32_t stop_generation_ = 0;
};

}  // namespace app
