#include "engine/action/action_ease.h"

#include <cmath>

#include "engine/base/log.h"

namespace engine {
namespace {

// Shared by the create functions: a fresh, autoreleased E over `action`, or null.
template <class E>
E* makeEase(ActionInterval* action, float rate, const char* what) {
  auto* e = new E;
  if (!e->initWithAction(action, rate, what)) {
    delete e;
    return nullptr;
  }
  e->autorelease();
  return e;
}

ActionInterval* reversedInner(const ActionInterval* inner) {
  return static_cast<ActionInterval*>(inner->reverse());
}

}  // namespace

ActionEase::~ActionEase() { safeRelease(inner_); }

bool ActionEase::initWithAction(ActionInterval* action, float rate, const char* what) {
  if (!action) {
    log("%s: no action", what);
    return false;
  }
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

EaseIn* EaseIn::create(ActionInterval* action, float rate) {
  return makeEase<EaseIn>(action, rate, "EaseIn");
}
EaseIn* EaseIn::clone() const {
  return create(static_cast<ActionInterval*>(inner_->clone()), rate_);
}
ActionEase* EaseIn::reverse() const {
  ActionInterval* r = reversedInner(inner_);
  return r ? EaseOut::create(r, rate_) : nullptr;
}
void EaseIn::update(float progress) { inner_->update(std::pow(progress, rate_)); }

EaseOut* EaseOut::create(ActionInterval* action, float rate) {
  return makeEase<EaseOut>(action, rate, "EaseOut");
}
EaseOut* EaseOut::clone() const {
  return create(static_cast<ActionInterval*>(inner_->clone()), rate_);
}
ActionEase* EaseOut::reverse() const {
  ActionInterval* r = reversedInner(inner_);
  return r ? EaseIn::create(r, rate_) : nullptr;
}
void EaseOut::update(float progress) { inner_->update(std::pow(progress, 1.0f / rate_)); }

EaseInOut* EaseInOut::create(ActionInterval* action, float rate) {
  return makeEase<EaseInOut>(action, rate, "EaseInOut");
}
EaseInOut* EaseInOut::clone() const {
  return create(static_cast<ActionInterval*>(inner_->clone()), rate_);
}
EaseInOut* EaseInOut::reverse() const {
  ActionInterval* r = reversedInner(inner_);
  return r ? create(r, rate_) : nullptr;
}
void EaseInOut::update(float progress) {
  const float p = progress * 2.0f;
  inner_->update(p < 1.0f ? 0.5f * std::pow(p, rate_) : 1.0f - 0.5f * std::pow(2.0f - p, rate_));
}

}  // namespace engine
