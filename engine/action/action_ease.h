// Easing: an interval action that runs another over the same duration with its progress bent
// by a curve of `rate` (> 0): EaseIn p^rate starts slow, EaseOut p^(1/rate) ends slow,
// EaseInOut does both, each half mirrored. The curves keep 0 at 0 and 1 at 1, so the eased
// action still starts and ends on its exact values. reverse() eases the reversed action the
// other way (ease-in backwards is ease-out). Main thread only.
#pragma once

#include "engine/action/action.h"

namespace engine {

class ActionEase : public ActionInterval {
 public:
  void startWithTarget(Node* target) override;
  void stop() override;
  ActionInterval* getInnerAction() const { return inner_; }
  float getRate() const { return rate_; }
  // False (logged) for a null action or a rate that is not above 0. Used by create().
  bool initWithAction(ActionInterval* action, float rate, const char* what);

 protected:
  ~ActionEase() override;

  ActionInterval* inner_ = nullptr;  // retained
  float rate_ = 1.0f;
};

class EaseIn : public ActionEase {
 public:
  static EaseIn* create(ActionInterval* action, float rate);
  EaseIn* clone() const override;
  ActionEase* reverse() const override;
  void update(float progress) override;
};

class EaseOut : public ActionEase {
 public:
  static EaseOut* create(ActionInterval* action, float rate);
  EaseOut* clone() const override;
  ActionEase* reverse() const override;
  void update(float progress) override;
};

class EaseInOut : public ActionEase {
 public:
  static EaseInOut* create(ActionInterval* action, float rate);
  EaseInOut* clone() const override;
  EaseInOut* reverse() const override;
  void update(float progress) override;
};

}  // namespace engine
