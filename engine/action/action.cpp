/*
 * Turns frame time into changes of a node. In interval actions step() adds up the time and passes
 * a clamped progress to update(), which does the visible work. Sequence calls update() on its
 * children directly and works out their share of the time itself, while RepeatForever steps its
 * inner action. A run must go from startWithTarget through the updates to stop, because actions
 * such as MoveBy read their starting state from the node when they start.
 */
#include "engine/action/action.h"

#include <algorithm>
#include <cfloat>

#include "engine/scene/node.h"

namespace engine {

void Action::startWithTarget(Node* target) {
  original_target_ = target;
  target_ = target;
}

// Only target_ is dropped; original_target_ keeps the node of the last start.
void Action::stop() { target_ = nullptr; }

bool ActionInterval::initWithDuration(float seconds) {
  setDuration(seconds);
  return true;
}

void ActionInterval::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  elapsed_ = 0.0f;
  first_tick_ = true;
}

void ActionInterval::step(float dt) {
  if (first_tick_) {
    // The first step ignores dt, so a long frame before the start does not count. With a duration
    // of 1 and steps of 0.5, progress runs 0, 0.5, 1.
    first_tick_ = false;
    elapsed_ = 0.0f;
  } else {
    elapsed_ += dt;
  }
  // A zero duration gives progress 1 at once instead of a division by zero. elapsed_ itself is not
  // clamped, since RepeatForever needs the overshoot.
  float progress = duration_ > FLT_EPSILON ? elapsed_ / duration_ : 1.0f;
  update(std::max(0.0f, std::min(1.0f, progress)));
}

void ActionInstant::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  // Lets the same object do its work again when it is started for another run.
  done_ = false;
}

void ActionInstant::step(float) {
  if (done_) return;
  done_ = true;
  update(1.0f);
}

// ---- MoveBy / MoveTo ----

MoveBy* MoveBy::create(float duration, const Vec2& delta) {
  auto* a = new MoveBy;
  a->initWithDuration(duration);
  a->delta_ = delta;
  a->autorelease();
  return a;
}

MoveBy* MoveBy::clone() const { return create(duration_, delta_); }

MoveBy* MoveBy::reverse() const { return create(duration_, -delta_); }

void MoveBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  start_ = target ? target->getPosition() : Vec2();
}

void MoveBy::update(float progress) {
  // Worked out from the start, not added to the current position, so rounding does not build up,
  // but other moves made meanwhile are overwritten. From (10, 0) with delta (100, 0), progress
  // 0.25 gives (35, 0).
  if (target_) target_->setPosition(start_ + delta_ * progress);
}

MoveTo* MoveTo::create(float duration, const Vec2& position) {
  auto* a = new MoveTo;
  a->initWithDuration(duration);
  a->end_ = position;
  a->autorelease();
  return a;
}

MoveTo* MoveTo::clone() const { return create(duration_, end_); }

void MoveTo::startWithTarget(Node* target) {
  MoveBy::startWithTarget(target);
  // The base call has to come first because it fills start_. The delta is new at each start, so a
  // second round has nothing to move unless the node was moved in between.
  delta_ = end_ - start_;
}

// ---- DelayTime / CallFunc ----

DelayTime* DelayTime::create(float duration) {
  auto* a = new DelayTime;
  a->initWithDuration(duration);
  a->autorelease();
  return a;
}

DelayTime* DelayTime::clone() const { return create(duration_); }

DelayTime* DelayTime::reverse() const { return create(duration_); }

CallFunc* CallFunc::create(std::function<void()> fn) {
  auto* a = new CallFunc;
  a->fn_ = std::move(fn);
  a->autorelease();
  return a;
}

CallFunc* CallFunc::clone() const { return create(fn_); }

// A call has no opposite, so the reverse runs the same function.
CallFunc* CallFunc::reverse() const { return create(fn_); }

void CallFunc::update(float) {
  if (fn_) fn_();
}

// ---- Sequence ----

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
  if (actions.empty()) return nullptr;
  // Checked before anything is retained, so a refusal leaves nothing to release.
  for (FiniteTimeAction* a : actions)
    if (!a) return nullptr;
  auto* s = new Sequence;
  float total = 0.0f;
  for (FiniteTimeAction* a : actions) {
    a->retain();
    s->actions_.push_back(a);
    total += a->getDuration();
  }
  s->initWithDuration(total);
  s->autorelease();
  return s;
}

Sequence::~Sequence() {
  for (FiniteTimeAction* a : actions_) a->release();
}

Sequence* Sequence::clone() const {
  std::vector<FiniteTimeAction*> copies;
  for (FiniteTimeAction* a : actions_) copies.push_back(static_cast<FiniteTimeAction*>(a->clone()));
  return create(copies);
}

Sequence* Sequence::reverse() const {
  std::vector<FiniteTimeAction*> reversed;
  for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
    auto* r = static_cast<FiniteTimeAction*>((*it)->reverse());
    // One child without a reverse, such as a MoveTo, makes the whole sequence irreversible.
    if (!r) return nullptr;
    reversed.push_back(r);
  }
  return create(reversed);
}

void Sequence::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // No child is started here. update() starts each one when its turn comes, so that it reads the
  // node as the one before left it.
  running_ = -1;
  next_ = 0;
}

void Sequence::stop() {
  // At most one child is running. After a normal end it is the last one, which update() leaves for
  // this call to stop.
  if (running_ >= 0) actions_[static_cast<std::size_t>(running_)]->stop();
  running_ = -1;
  ActionInterval::stop();
}

void Sequence::update(float progress) {
  // One call can finish several children. With durations 1 and 2, progress 0.5 is time 1.5: the
  // first is set to its end and stopped, then the second starts and gets (1.5 - 1) / 2 = 0.25.
  const float now = progress * duration_;
  float start = 0.0f;
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    FiniteTimeAction* a = actions_[i];
    const float d = a->getDuration();
    const float end = start + d;
    if (static_cast<int>(i) >= next_) {
      // Progress 1 overrides the time check, so the children still left are started and finished
      // in this call whatever rounding does to the sums.
      if (now < start && progress < 1.0f) return;
      a->startWithTarget(target_);
      running_ = static_cast<int>(i);
      next_ = static_cast<int>(i) + 1;
    }
    if (static_cast<int>(i) == running_) {
      float local = d > FLT_EPSILON ? (now - start) / d : 1.0f;
      a->update(std::max(0.0f, std::min(1.0f, local)));
      bool finished = now >= end || progress >= 1.0f;
      if (!finished) return;
      // Earlier actions end before the next starts; the last one is stopped with the
      // sequence.
      if (i + 1 < actions_.size()) {
        a->stop();
        running_ = -1;
      }
    }
    start = end;
  }
}

// ---- RepeatForever ----

RepeatForever* RepeatForever::create(ActionInterval* action) {
  if (!action) return nullptr;
  auto* r = new RepeatForever;
  action->retain();
  r->inner_ = action;
  r->autorelease();
  return r;
}

RepeatForever::~RepeatForever() { safeRelease(inner_); }

RepeatForever* RepeatForever::clone() const {
  return create(static_cast<ActionInterval*>(inner_->clone()));
}

RepeatForever* RepeatForever::reverse() const {
  auto* r = static_cast<ActionInterval*>(inner_->reverse());
  return r ? create(r) : nullptr;
}

void RepeatForever::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  inner_->startWithTarget(target);
}

void RepeatForever::stop() {
  inner_->stop();
  Action::stop();
}

void RepeatForever::step(float dt) {
  inner_->step(dt);
  if (!inner_->isDone()) return;
  // Carry the time past the end into the next round, so the period does not drift.
  float over = inner_->getElapsed() - inner_->getDuration();
  inner_->stop();
  inner_->startWithTarget(target_);
  // Uses up the first step of the new round, which would otherwise swallow the carried time.
  inner_->step(0.0f);
  // A duration of 1 that reached 1.2 begins its next round at 0.2. One call restarts at most once;
  // an excess longer than a round stays in the inner elapsed time for the next frame.
  if (over > 0.0f) inner_->step(over);
}

}  // namespace engine
