// Actions: timed changes of a node, run by the director's ActionManager once per frame.
//
//   Action            runs on a target node; step(dt) each frame until isDone()
//   FiniteTimeAction  has a duration
//   ActionInterval    maps the time elapsed since its start to progress 0..1 and calls
//                     update(progress); the frame it starts on counts as progress 0
//   ActionInstant     does its work once, on its first step
//
// The actions that change one property (scale, rotation, fades, tints, blink) are in
// action_interval.h; those made of other actions (Spawn, Repeat, Speed) in action_compose.h;
// easing in action_ease.h.
//
// A running action is owned (retained) by the ActionManager; it holds its target without
// retaining it (the manager keeps the target alive while it has actions). clone() makes a
// fresh copy that can run on another node; reverse() the opposite action when there is one.
// Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "engine/base/ref.h"
#include "engine/math/vec2.h"

namespace engine {

class Node;

class Action : public Ref {
 public:
  static constexpr int kInvalidTag = -1;

  // Autoreleased copies; null when there is no such action.
  virtual Action* clone() const = 0;
  virtual Action* reverse() const { return nullptr; }

  virtual bool isDone() const { return true; }
  virtual void startWithTarget(Node* target);
  // Called once when the action ends or is removed; the target is forgotten.
  virtual void stop();
  virtual void step(float dt) {}
  // Progress in 0..1 for interval actions; instants get 1.
  virtual void update(float progress) {}

  Node* getTarget() const { return target_; }
  Node* getOriginalTarget() const { return original_target_; }
  int getTag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

 protected:
  Action() = default;
  ~Action() override = default;

  Node* target_ = nullptr;
  Node* original_target_ = nullptr;

 private:
  int tag_ = kInvalidTag;
};

class FiniteTimeAction : public Action {
 public:
  float getDuration() const { return duration_; }
  void setDuration(float seconds) { duration_ = seconds > 0.0f ? seconds : 0.0f; }

 protected:
  float duration_ = 0.0f;
};

class ActionInterval : public FiniteTimeAction {
 public:
  bool isDone() const override { return !first_tick_ && elapsed_ >= duration_; }
  void startWithTarget(Node* target) override;
  void step(float dt) override;
  float getElapsed() const { return elapsed_; }

 protected:
  bool initWithDuration(float seconds);

 private:
  float elapsed_ = 0.0f;
  bool first_tick_ = true;
};

class ActionInstant : public FiniteTimeAction {
 public:
  bool isDone() const override { return done_; }
  void startWithTarget(Node* target) override;
  void step(float dt) override;

 private:
  bool done_ = false;
};

// ---- basic actions ----

class MoveBy : public ActionInterval {
 public:
  static MoveBy* create(float duration, const Vec2& delta);
  MoveBy* clone() const override;
  MoveBy* reverse() const override;
  void startWithTarget(Node* target) override;
  void update(float progress) override;

 protected:
  Vec2 delta_;
  Vec2 start_;
};

class MoveTo : public MoveBy {
 public:
  static MoveTo* create(float duration, const Vec2& position);
  MoveTo* clone() const override;
  MoveTo* reverse() const override { return nullptr; }
  void startWithTarget(Node* target) override;

 private:
  Vec2 end_;
};

class DelayTime : public ActionInterval {
 public:
  static DelayTime* create(float duration);
  DelayTime* clone() const override;
  DelayTime* reverse() const override;
};

class CallFunc : public ActionInstant {
 public:
  static CallFunc* create(std::function<void()> fn);
  CallFunc* clone() const override;
  CallFunc* reverse() const override;
  void update(float progress) override;

 private:
  std::function<void()> fn_;
};

// Runs its actions one after another; its duration is their sum.
class Sequence : public ActionInterval {
 public:
  // Null when the list is empty or holds a null.
  static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
  Sequence* clone() const override;
  Sequence* reverse() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float progress) override;

 protected:
  ~Sequence() override;

 private:
  std::vector<FiniteTimeAction*> actions_;  // retained
  int running_ = -1;                        // the started, not yet stopped one
  int next_ = 0;                            // the first not yet started
};

// Restarts its inner action whenever it finishes; never done.
class RepeatForever : public Action {
 public:
  static RepeatForever* create(ActionInterval* action);
  RepeatForever* clone() const override;
  RepeatForever* reverse() const override;
  bool isDone() const override { return false; }
  void startWithTarget(Node* target) override;
  void stop() override;
  void step(float dt) override;
  ActionInterval* getInnerAction() const { return inner_; }

 protected:
  ~RepeatForever() override;

 private:
  ActionInterval* inner_ = nullptr;  // retained
};

}  // namespace engine
