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

enum class EaseCurve { kIn, kOut, kInOut };

// One class per curve (EaseIn, EaseOut, EaseInOut below), so each has its own script class.
template <EaseCurve kCurve>
class Ease : public ActionEase {
 public:
  // Null (logged) for a null action or a rate that is not above 0.
  static Ease* create(ActionInterval* action, float rate);
  Ease* clone() const override;
  // EaseIn and EaseOut reverse into each other, EaseInOut into itself.
  ActionEase* reverse() const override;
  void update(float progress) override;
};

using EaseIn = Ease<EaseCurve::kIn>;
using EaseOut = Ease<EaseCurve::kOut>;
using EaseInOut = Ease<EaseCurve::kInOut>;

extern template class Ease<EaseCurve::kIn>;
extern template class Ease<EaseCurve::kOut>;
extern template class Ease<EaseCurve::kInOut>;

}  // namespace engine
