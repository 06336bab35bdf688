// Actions built from other actions: Spawn runs several at once, Repeat runs one n times, Speed
// runs one faster or slower. Each retains the actions it is made of; clone() copies them and
// reverse() reverses them (null when one of them has no reverse). Main thread only.
#pragma once

#include <vector>

#include "engine/action/action.h"

namespace engine {

// Starts its actions together; its duration is the longest one's. Each action ends (update(1),
// then stop) when its own time is over, so a short action does not wait for the long ones.
class Spawn : public ActionInterval {
 public:
  // Null when the list is empty or holds a null.
  static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
  Spawn* clone() const override;
  // Shorter actions are delayed so that every reversed action ends together, as the
  // originals started together.
  Spawn* reverse() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float progress) override;

 protected:
  ~Spawn() override;

 private:
  std::vector<FiniteTimeAction*> actions_;  // retained
  std::vector<bool> finished_;              // stopped already in this run
};

// Runs its action `times` times in a row, starting it afresh each round (so a MoveBy repeated
// three times moves three times as far). Its duration is the action's times `times`.
class Repeat : public ActionInterval {
 public:
  // Null (logged) for a null action or times == 0.
  static Repeat* create(FiniteTimeAction* action, unsigned int times);
  Repeat* clone() const override;
  Repeat* reverse() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float progress) override;
  unsigned int getTimes() const { return times_; }
  FiniteTimeAction* getInnerAction() const { return inner_; }

 protected:
  ~Repeat() override;

 private:
  void finishRound();

  FiniteTimeAction* inner_ = nullptr;  // retained
  unsigned int times_ = 1;
  unsigned int rounds_done_ = 0;
};

// Runs its action with time scaled by `speed` (2 is twice as fast, 0 holds it still).
class Speed : public Action {
 public:
  // Null (logged) for a null action or a negative speed.
  static Speed* create(ActionInterval* action, float speed);
  Speed* clone() const override;
  Speed* reverse() const override;
  bool isDone() const override { return inner_->isDone(); }
  void startWithTarget(Node* target) override;
  void stop() override;
  void step(float dt) override;
  float getSpeed() const { return speed_; }
  // Negative values are ignored.
  void setSpeed(float speed);
  ActionInterval* getInnerAction() const { return inner_; }

 protected:
  ~Speed() override;

 private:
  ActionInterval* inner_ = nullptr;  // retained
  float speed_ = 1.0f;
};

}  // namespace engine
