// The interval actions that change one property of their target over their duration: scale,
// rotation, opacity (fades), colour (tints) and visibility (blink).
//
// The "To" forms read the target's value when they start and end exactly on the given value;
// they have no reverse (they would need to know where they started before running). The "By"
// forms add or multiply a fixed amount and reverse to the opposite amount. Every action ends
// with update(1) on its exact end value. Main thread only, like every action.
#pragma once

#include "engine/action/action.h"
#include "engine/base/color.h"

namespace engine {

class ScaleTo : public ActionInterval {
 public:
  static ScaleTo* create(float duration, float scale) { return create(duration, scale, scale); }
  static ScaleTo* create(float duration, float sx, float sy);
  ScaleTo* clone() const override;
  void startWithTarget(Node* target) override;
  void update(float progress) override;

 protected:
  float start_x_ = 1.0f, start_y_ = 1.0f;
  float end_x_ = 1.0f, end_y_ = 1.0f;
};

// Multiplies the target's scale by (sx, sy).
class ScaleBy : public ScaleTo {
 public:
  static ScaleBy* create(float duration, float scale) { return create(duration, scale, scale); }
  static ScaleBy* create(float duration, float sx, float sy);
  ScaleBy* clone() const override;
  // Null when a factor is 0 (there is no way back).
  ScaleBy* reverse() const override;
  void startWithTarget(Node* target) override;

 private:
  float by_x_ = 1.0f, by_y_ = 1.0f;
};

// Turns to `degrees` the short way round (at most 180 degrees either way).
class RotateTo : public ActionInterval {
 public:
  static RotateTo* create(float duration, float degrees);
  RotateTo* clone() const override;
  void startWithTarget(Node* target) override;
  void update(float progress) override;

 protected:
  float start_ = 0.0f;
  float delta_ = 0.0f;
  float end_ = 0.0f;
};

class RotateBy : public RotateTo {
 public:
  static RotateBy* create(float duration, float degrees);
  RotateBy* clone() const override;
  RotateBy* reverse() const override;
  void startWithTarget(Node* target) override;

 private:
  float by_ = 0.0f;
};

class FadeTo : public ActionInterval {
 public:
  static FadeTo* create(float duration, std::uint8_t opacity);
  FadeTo* clone() const override;
  void startWithTarget(Node* target) override;
  void update(float progress) override;

 protected:
  bool initFade(float duration, std::uint8_t opacity);
  std::uint8_t from_ = 255;
  std::uint8_t to_ = 255;
};

class FadeIn : public FadeTo {
 public:
  static FadeIn* create(float duration);
  FadeIn* clone() const override;
  ActionInterval* reverse() const override;
};

class FadeOut : public FadeTo {
 public:
  static FadeOut* create(float duration);
  FadeOut* clone() const override;
  ActionInterval* reverse() const override;
};

class TintTo : public ActionInterval {
 public:
  static TintTo* create(float duration, std::uint8_t r, std::uint8_t g, std::uint8_t b);
  TintTo* clone() const override;
  void startWithTarget(Node* target) override;
  void update(float progress) override;

 protected:
  Color3B from_;
  Color3B to_;
};

// Adds (dr, dg, db) to the colour; each channel stays within 0..255.
class TintBy : public ActionInterval {
 public:
  static TintBy* create(float duration, short dr, short dg, short db);
  TintBy* clone() const override;
  TintBy* reverse() const override;
  void startWithTarget(Node* target) override;
  void update(float progress) override;

 private:
  short dr_ = 0, dg_ = 0, db_ = 0;
  Color3B from_;
};

// Hides and shows the target `times` times over its duration; the visibility it had before
// comes back when the blink stops.
class Blink : public ActionInterval {
 public:
  // Null for times < 1.
  static Blink* create(float duration, int times);
  Blink* clone() const override;
  Blink* reverse() const override { return clone(); }
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float progress) override;

 private:
  int times_ = 1;
  bool original_visible_ = true;
};

}  // namespace engine
