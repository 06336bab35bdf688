/*
 * Bends progress by a power curve and hands the result to a wrapped action, which makes the actual
 * change on the target. The wrapped action is not stepped here: start, stop and update are
 * forwarded to it, so the wrapper's clock drives both. create() gives an autoreleased object or
 * null, and clone() and reverse() go through it with a copy or the reverse of the wrapped action.
 */
#include "engine/action/action_ease.h"

#include <cmath>

#include "engine/base/log.h"

namespace engine {

ActionEase::~ActionEase() { safeRelease(inner_); }

bool ActionEase::initWithAction(ActionInterval* action, float rate, const char* what) {
  if (!action) {
    log("%s: no action", what);
    return false;
  }
  // Written as a negation so that NaN is refused along with zero and negative rates.
  if (!(rate > 0.0f)) {
    log("%s: rate %g refused", what, double(rate));
    return false;
  }
  action->retain();
  inner_ = action;
  rate_ = rate;
  setDuration(action->getDuration());
  return true;
}

void ActionEase::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  inner_->startWithTarget(target);
}

void ActionEase::stop() {
  inner_->stop();
  ActionInterval::stop();
}

namespace {

constexpr const char* curveName(EaseCurve c) {
  return c == EaseCurve::kIn ? "EaseIn" : c == EaseCurve::kOut ? "EaseOut" : "EaseInOut";
}

constexpr EaseCurve reversedCurve(EaseCurve c) {
  return c == EaseCurve::kIn ? EaseCurve::kOut : c == EaseCurve::kOut ? EaseCurve::kIn : c;
}

}  // namespace

template <EaseCurve kCurve>
Ease<kCurve>* Ease<kCurve>::create(ActionInterval* action, float rate) {
  auto* e = new Ease;
  if (!e->initWithAction(action, rate, curveName(kCurve))) {
    delete e;
    return nullptr;
  }
  e->autorelease();
  return e;
}

template <EaseCurve kCurve>
Ease<kCurve>* Ease<kCurve>::clone() const {
  return create(static_cast<ActionInterval*>(inner_->clone()), rate_);
}

template <EaseCurve kCurve>
ActionEase* Ease<kCurve>::reverse() const {
  auto* r = static_cast<ActionInterval*>(inner_->reverse());
  return r ? Ease<reversedCurve(kCurve)>::create(r, rate_) : nullptr;
}

template <EaseCurve kCurve>
void Ease<kCurve>::update(float progress) {
  float p = progress;
  if (kCurve == EaseCurve::kIn) {
    p = std::pow(progress, rate_);
  } else if (kCurve == EaseCurve::kOut) {
    p = std::pow(progress, 1.0f / rate_);
  } else {
    const float twice = progress * 2.0f;
    // With rate 2, progress 0.25 gives 0.125 and 0.75 gives 0.875; the halves meet at 0.5.
    p = twice < 1.0f ? 0.5f * std::pow(twice, rate_) : 1.0f - 0.5f * std::pow(2.0f - twice, rate_);
  }
  inner_->update(p);
}

// The member bodies are defined in this file, so a new curve needs an instantiation here and an
// extern line in the header.
template class Ease<EaseCurve::kIn>;
template class Ease<EaseCurve::kOut>;
template class Ease<EaseCurve::kInOut>;

}  // namespace engine
