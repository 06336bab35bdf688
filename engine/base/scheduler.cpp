/*
 * Keeps callbacks in two live lists, updates_ and timers_, and two added_ lists where new entries
 * wait while updating_ is set. update() runs the queued functions, scales dt, walks both live
 * lists, then calls reap() and mergeAdded() to drop marked entries and take in the waiting ones.
 * Outside a pass, the same calls edit the live lists at once. One mutex guards the function queue
 * and another the process-wide list of live schedulers; the entry lists have no lock and belong to
 * the owner thread.
 */
#include "engine/base/scheduler.h"

#include <algorithm>
#include <cassert>
#include <mutex>

#include "engine/base/ref.h"

namespace engine {

struct Scheduler::PendingFunctions {
  std::mutex mutex;
  std::vector<std::function<void()>> functions;
};

namespace {

// Keeps a target alive while its callback runs.
class TargetGuard {
 public:
  // A null target is allowed; the guard then does nothing.
  explicit TargetGuard(Ref* target) : target_(target) {
    if (target_) target_->retain();
  }
  // This can drop the last reference. A target that unschedules itself while being destroyed then
  // only marks entries, because updating_ is still set.
  ~TargetGuard() {
    if (target_) target_->release();
  }
  TargetGuard(const TargetGuard&) = delete;
  TargetGuard& operator=(const TargetGuard&) = delete;

 private:
  Ref* target_;
};

std::mutex g_live_mutex;
// Built on first use, so a scheduler created during static initialisation finds it ready. Callers
// hold g_live_mutex.
std::vector<const Scheduler*>& liveSchedulers() {
  static std::vector<const Scheduler*> live;
  return live;
}

}  // namespace

Scheduler::Scheduler() : owner_(std::this_thread::get_id()), pending_(new PendingFunctions) {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  liveSchedulers().push_back(this);
}

Scheduler::~Scheduler() {
  {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    auto& live = liveSchedulers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
  }
  delete pending_;
}

// Compares addresses and never dereferences the argument, so a pointer to a destroyed scheduler
// may be passed.
bool Scheduler::isAlive(const Scheduler* scheduler) {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  const auto& live = liveSchedulers();
  return std::find(live.begin(), live.end(), scheduler) != live.end();
}

void Scheduler::scheduleUpdate(Ref* target, int priority, bool paused, UpdateCallback callback) {
  assert(std::this_thread::get_id() == owner_ && "Scheduler used off the main thread");
  // Drops the old entry first, which keeps one update per target. During a pass the old entry is
  // only marked, so a target whose turn has not come yet is not called at all this frame.
  unscheduleUpdate(target);
  UpdateEntry e{target, priority, paused, false, next_order_++, std::move(callback)};
  if (updating_) {
    added_updates_.push_back(std::move(e));
    return;
  }
  // upper_bound places the entry after those of equal priority, which keeps scheduling order: with
  // priorities 0, 0, 5 a new 0 goes in at index 2.
  auto pos = std::upper_bound(updates_.begin(), updates_.end(), e,
                              [](const UpdateEntry& a, const UpdateEntry& b) {
                                return a.priority < b.priority;
                              });
  updates_.insert(pos, std::move(e));
}

// During a pass updates_ is being walked by index, so its entries are marked; erasing one would
// shift the next into its place and skip it. added_updates_ is not walked by the pass, so its
// entries are erased at once.
void Scheduler::unscheduleUpdate(Ref* target) {
  auto drop = [&](std::vector<UpdateEntry>& list, bool mark) {
    for (auto it = list.begin(); it != list.end();) {
      if (it->target == target && !it->removed) {
        if (mark) {
          it->removed = true;
          ++it;
        } else {
          it = list.erase(it);
        }
      } else {
        ++it;
      }
    }
  };
  drop(updates_, updating_);
  drop(added_updates_, false);
}

bool Scheduler::isUpdateScheduled(const Ref* target) const {
  for (const auto& e : updates_)
    if (e.target == target && !e.removed) return true;
  for (const auto& e : added_updates_)
    if (e.target == target) return true;
  return false;
}

void Scheduler::schedule(UpdateCallback callback, Ref* target, float interval,
                         unsigned int repeat, float delay, bool paused, const std::string& key) {
  for (auto* list : {&timers_, &added_timers_}) {
    for (auto& t : *list) {
      // A match keeps its elapsed time, callback, repeat count, delay and pause state; the new
      // values for those are ignored. A timer already marked removed does not match, so a callback
      // can unschedule its key and schedule it afresh.
      if (t.target == target && t.key == key && !t.removed) {
        t.interval = interval;
        return;
      }
    }
  }
  TimerEntry t{target, key, interval, delay, repeat, 0, 0.0f, paused, false, std::move(callback)};
  if (updating_) {
    added_timers_.push_back(std::move(t));
  } else {
    timers_.push_back(std::move(t));
  }
}

void Scheduler::unschedule(const std::string& key, Ref* target) {
  for (auto& t : timers_)
    if (t.target == target && t.key == key) t.removed = true;
  added_timers_.erase(std::remove_if(added_timers_.begin(), added_timers_.end(),
                                     [&](const TimerEntry& t) {
                                       return t.target == target && t.key == key;
                                     }),
                      added_timers_.end());
  // Inside a pass the marks are enough, since update() skips marked timers and reaps at its end.
  if (!updating_) reap();
}

bool Scheduler::isScheduled(const std::string& key, const Ref* target) const {
  for (const auto* list : {&timers_, &added_timers_})
    for (const auto& t : *list)
      if (t.target == target && t.key == key && !t.removed) return true;
  return false;
}

void Scheduler::unscheduleAllForTarget(Ref* target) {
  unscheduleUpdate(target);
  for (auto& t : timers_)
    if (t.target == target) t.removed = true;
  added_timers_.erase(std::remove_if(added_timers_.begin(), added_timers_.end(),
                                     [&](const TimerEntry& t) { return t.target == target; }),
                      added_timers_.end());
  if (!updating_) reap();
}

// System updates stay, but timers go whatever their target, as they have no priority.
void Scheduler::unscheduleAll() {
  for (auto& e : updates_)
    if (e.priority != kPrioritySystem) e.removed = true;
  added_updates_.erase(
      std::remove_if(added_updates_.begin(), added_updates_.end(),
                     [](const UpdateEntry& e) { return e.priority != kPrioritySystem; }),
      added_updates_.end());
  for (auto& t : timers_) t.removed = true;
  added_timers_.clear();
  if (!updating_) reap();
}

// Sets the flag on existing entries only; one scheduled later takes its own paused argument.
// Called during a pass, it also stops entries of the target that the pass has not reached.
void Scheduler::pauseTarget(Ref* target) {
  for (auto* list : {&updates_, &added_updates_})
    for (auto& e : *list)
      if (e.target == target) e.paused = true;
  for (auto* list : {&timers_, &added_timers_})
    for (auto& t : *list)
      if (t.target == target) t.paused = true;
}

void Scheduler::resumeTarget(Ref* target) {
  for (auto* list : {&updates_, &added_updates_})
    for (auto& e : *list)
      if (e.target == target) e.paused = false;
  for (auto* list : {&timers_, &added_timers_})
    for (auto& t : *list)
      if (t.target == target) t.paused = false;
}

// The first entry not marked removed decides, updates before timers. A target with no entries
// counts as not paused.
bool Scheduler::isTargetPaused(const Ref* target) const {
  for (const auto* list : {&updates_, &added_updates_})
    for (const auto& e : *list)
      if (e.target == target && !e.removed) return e.paused;
  for (const auto* list : {&timers_, &added_timers_})
    for (const auto& t : *list)
      if (t.target == target && !t.removed) return t.paused;
  return false;
}

void Scheduler::performFunctionInMainThread(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(pending_->mutex);
  pending_->functions.push_back(std::move(fn));
}

void Scheduler::update(float dt) {
  assert(std::this_thread::get_id() == owner_ && "Scheduler::update off the main thread");
  {
    std::vector<std::function<void()>> fns;
    {
      // The queue is swapped out under the lock and run without it, so a function may queue
      // another without deadlock. That one waits for the next update().
      std::lock_guard<std::mutex> lock(pending_->mutex);
      fns.swap(pending_->functions);
    }
    // updating_ is still false here, so entries these functions schedule go straight into the live
    // lists and can run in this same frame.
    for (auto& fn : fns) fn();
  }
  // Read after the queued functions, so a time scale set by one of them applies to this frame.
  dt *= time_scale_;
  updating_ = true;
  // updates_ does not change shape during the pass: additions wait in added_updates_ and
  // removals only mark, so indices stay valid.
  for (std::size_t i = 0; i < updates_.size(); ++i) {
    if (updates_[i].removed || updates_[i].paused) continue;
    TargetGuard guard(updates_[i].target);
    UpdateCallback& cb = updates_[i].callback;
    if (cb) cb(dt);
  }
  for (std::size_t i = 0; i < timers_.size(); ++i) {
    TimerEntry* t = &timers_[i];
    if (t->removed || t->paused) continue;
    t->elapsed += dt;
    // The delay replaces the interval for the first run only. With no delay, the first run waits a
    // full interval: 2 s when interval is 2.
    float due = (t->runs == 0 && t->delay > 0.0f) ? t->delay : t->interval;
    if (t->elapsed < due) continue;
    float handed = t->elapsed;
    // Carries the excess over, so late frames do not make the timer drift: at interval 0.5, an
    // elapsed 0.6 leaves 0.1. A timer runs at most once per frame; with interval 0 nothing is
    // carried.
    t->elapsed = due > 0.0f ? t->elapsed - due : 0.0f;
    ++t->runs;
    // The first run is not a repeat: repeat 2 gives three calls, and the third makes runs 3 > 2.
    // The mark is set before the callback, which therefore sees isScheduled() false for its own
    // key and can schedule it again.
    if (t->repeat != kRepeatForever && t->runs > t->repeat) t->removed = true;
    TargetGuard guard(t->target);
    UpdateCallback cb = t->callback;  // the entry may be marked or rescheduled inside
    if (cb) cb(handed);
  }
  updating_ = false;
  // Needs updating_ false and no walk in progress, as both calls move entries in the live lists.
  reap();
  mergeAdded();
}

void Scheduler::reap() {
  updates_.erase(std::remove_if(updates_.begin(), updates_.end(),
                                [](const UpdateEntry& e) { return e.removed; }),
                 updates_.end());
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                               [](const TimerEntry& t) { return t.removed; }),
                timers_.end());
}

// Waiting updates are inserted one by one in the order they were scheduled, so equal priorities
// keep that order. Timers go to the end of timers_ and run in list order.
void Scheduler::mergeAdded() {
  for (auto& e : added_updates_) {
    auto pos = std::upper_bound(updates_.begin(), updates_.end(), e,
                                [](const UpdateEntry& a, const UpdateEntry& b) {
                                  return a.priority < b.priority;
                                });
    updates_.insert(pos, std::move(e));
  }
  added_updates_.clear();
  for (auto& t : added_timers_) timers_.push_back(std::move(t));
  added_timers_.clear();
}

}  // namespace engine
