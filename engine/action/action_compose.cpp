/*
 * Runs child actions on time derived from the parent's. Spawn and Repeat receive a progress from
 * ActionInterval::step, convert it to the share of a child or round and call the child's update()
 * directly, so they must start and stop it themselves. Speed instead steps its inner action with
 * scaled time. finished_ and rounds_done_ record what has already been stopped, so that a child is
 * not stopped twice in one run, and startWithTarget resets them.
 */
#include "engine/action/action_compose.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/base/log.h"

namespace engine {

// ---- Spawn ----

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
  if (actions.empty()) return nullptr;
  for (FiniteTimeAction* a : actions)
    if (!a) return nullptr;
  auto* s = new Spawn;
  float longest = 0.0f;
  for (FiniteTimeAction* a : actions) {
    a->retain();
    s->actions_.push_back(a);
    longest = std::max(longest, a->getDuration());
  }
  s->finished_.assign(actions.size(), false);
  s->setDuration(longest);
  s->autorelease();
  return s;
}

Spawn::~Spawn() {
  for (FiniteTimeAction* a : actions_) a->release();
}

Spawn* Spawn::clone() const {
  std::vector<FiniteTimeAction*> copies;
  for (FiniteTimeAction* a : actions_) copies.push_back(static_cast<FiniteTimeAction*>(a->clone()));
  return create(copies);
}

Spawn* Spawn::reverse() const {
  std::vector<FiniteTimeAction*> reversed;
  for (FiniteTimeAction* a : actions_) {
    auto* r = static_cast<FiniteTimeAction*>(a->reverse());
    if (!r) return nullptr;
    // With children of 1 and 3 seconds, the reversed short one goes behind a delay of 3 - 1 = 2
    // seconds. The longest gets no delay.
    const float wait = duration_ - a->getDuration();
    if (wait > FLT_EPSILON) r = Sequence::create({DelayTime::create(wait), r});
    reversed.push_back(r);
  }
  return create(reversed);
}

void Spawn::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // The children start together before any of them is updated, so they read the same starting
  // state from the node.
  for (FiniteTimeAction* a : actions_) a->startWithTarget(target);
  finished_.assign(actions_.size(), false);
}

void Spawn::stop() {
  for (std::size_t i = 0; i < actions_.size(); ++i)
    if (!finished_[i]) actions_[i]->stop();
  // Marked as finished, the children are left alone by a later update() or a second stop() until
  // the next start.
  finished_.assign(actions_.size(), true);
  ActionInterval::stop();
}

void Spawn::update(float progress) {
  const float now = progress * duration_;
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    if (finished_[i]) continue;
    const float d = actions_[i]->getDuration();
    // At time 1.5 a child of 1 second gets min(1, 1.5) = 1 and ends, while one of 3 seconds gets
    // 0.5. A zero-length child gets 1 on the first update, and progress 1 ends them all whatever
    // the rounding.
    const float local = (d > FLT_EPSILON && progress < 1.0f) ? std::min(1.0f, now / d) : 1.0f;
    actions_[i]->update(local);
    if (local >= 1.0f) {
      finished_[i] = true;
      actions_[i]->stop();
    }
  }
}

// ---- Repeat ----

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times) {
  if (!action || times == 0) {
    log("Repeat: %s refused", action ? "0 rounds" : "no action");
    return nullptr;
  }
  auto* r = new Repeat;
  action->retain();
  r->inner_ = action;
  r->times_ = times;
  r->setDuration(action->getDuration() * float(times));
  r->autorelease();
  return r;
}

Repeat::~Repeat() { safeRelease(inner_); }

Repeat* Repeat::clone() const {
  return create(static_cast<FiniteTimeAction*>(inner_->clone()), times_);
}

Repeat* Repeat::reverse() const {
  auto* r = static_cast<FiniteTimeAction*>(inner_->reverse());
  return r ? create(r, times_) : nullptr;
}

void Repeat::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  rounds_done_ = 0;
  // Starts the first round only; finishRound starts the later ones.
  inner_->startWithTarget(target);
}

void Repeat::stop() {
  // After the last round finishRound has already stopped the inner action.
  if (rounds_done_ < times_) inner_->stop();
  rounds_done_ = times_;
  ActionInterval::stop();
}

// The end value is applied before the restart, so a MoveBy picks up the position that the finished
// round reached. After the last round there is no restart and the inner action stays stopped.
void Repeat::finishRound() {
  inner_->update(1.0f);
  inner_->stop();
  ++rounds_done_;
  if (rounds_done_ < times_) inner_->startWithTarget(target_);
}

void Repeat::update(float progress) {
  if (rounds_done_ >= times_) return;
  // Rounds whose time is over end first, each on its exact end value; then the running round
  // gets its share. A zero-length action (an instant) runs all its due rounds at once.
  const bool instant = inner_->getDuration() <= FLT_EPSILON;
  // With 3 rounds, progress 0.5 gives 1.5: the first round is finished and the second gets 1.5 - 1
  // = 0.5.
  const float rounds = progress >= 1.0f ? float(times_) : progress * float(times_);
  while (rounds_done_ < times_ && rounds >= float(rounds_done_ + 1)) finishRound();
  // Instants are left out because CallFunc ignores the progress value and would fire in the middle
  // of a round as well.
  if (rounds_done_ < times_ && !instant) inner_->update(rounds - float(rounds_done_));
}

// ---- Speed ----

Speed* Speed::create(ActionInterval* action, float speed) {
  // The negated comparison also refuses NaN, which a test for speed < 0 would let through.
  if (!action || !(speed >= 0.0f)) {
    log("Speed: %s refused", action ? "negative speed" : "no action");
    return nullptr;
  }
  auto* s = new Speed;
  action->retain();
  s->inner_ = action;
  s->speed_ = speed;
  s->autorelease();
  return s;
}

Speed::~Speed() { safeRelease(inner_); }

Speed* Speed::clone() const {
  return create(static_cast<ActionInterval*>(inner_->clone()), speed_);
}

Speed* Speed::reverse() const {
  auto* r = static_cast<ActionInterval*>(inner_->reverse());
  return r ? create(r, speed_) : nullptr;
}

void Speed::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  inner_->startWithTarget(target);
}

void Speed::stop() {
  inner_->stop();
  Action::stop();
}

// Scaling the step and not the duration means that a setSpeed() in mid-run acts from the next step
// on, without a jump in progress.
void Speed::step(float dt) { inner_->step(dt * speed_); }

void Speed::setSpeed(float speed) {
  // NaN fails this comparison too, so the old speed stays.
  if (speed >= 0.0f) speed_ = speed;
}

}  // namespace engine
