/*
 * Changes one property of a node as progress goes from 0 to 1. create() stores the settings and
 * hands back an autoreleased object, startWithTarget() captures the node's present value, and
 * update() works from that capture and the progress, not from the previous frame, so skipped
 * frames cause no drift. The start must therefore come before the first update. update() does
 * nothing while target_ is null.
 */
#include "engine/action/action_interval.h"

#include <algorithm>
#include <cmath>

#include "engine/base/log.h"
#include "engine/scene/node.h"

namespace engine {
namespace {

// Gives the new object's reference to the current pool, so a caller that wants to keep the action
// must retain it.
template <class A>
A* autoreleased(A* a, float duration) {
  a->setDuration(duration);
  a->autorelease();
  return a;
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Takes ints so that an end outside 0..255 is allowed and clamped only after rounding: from 200 to
// 300, t = 0.5 gives 250, and t = 0.75 gives 275, stored as 255.
std::uint8_t lerpByte(int a, int b, float t) {
  const float v = float(a) + float(b - a) * t;
  return std::uint8_t(std::min(255.0f, std::max(0.0f, std::round(v))));
}

}  // namespace

// ---- ScaleTo / ScaleBy ----

ScaleTo* ScaleTo::create(float duration, float sx, float sy) {
  auto* a = new ScaleTo;
  a->end_x_ = sx;
  a->end_y_ = sy;
  return autoreleased(a, duration);
}

ScaleTo* ScaleTo::clone() const { return create(duration_, end_x_, end_y_); }

void ScaleTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  start_x_ = target ? target->getScaleX() : 1.0f;
  start_y_ = target ? target->getScaleY() : 1.0f;
}

void ScaleTo::update(float progress) {
  if (!target_) return;
  // The end is set directly because start + (end - start) can miss it by a rounding error.
  if (progress >= 1.0f) {
    target_->setScale(end_x_, end_y_);
  } else {
    target_->setScale(lerp(start_x_, end_x_, progress), lerp(start_y_, end_y_, progress));
  }
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy) {
  auto* a = new ScaleBy;
  a->by_x_ = sx;
  a->by_y_ = sy;
  return autoreleased(a, duration);
}

ScaleBy* ScaleBy::clone() const { return create(duration_, by_x_, by_y_); }

ScaleBy* ScaleBy::reverse() const {
  if (by_x_ == 0.0f || by_y_ == 0.0f) return nullptr;
  return create(duration_, 1.0f / by_x_, 1.0f / by_y_);
}

// The end depends on the scale found at the start, so a second run multiplies again: scale 2 by
// 1.5 ends at 3, then at 4.5.
void ScaleBy::startWithTarget(Node* target) {
  ScaleTo::startWithTarget(target);
  end_x_ = start_x_ * by_x_;
  end_y_ = start_y_ * by_y_;
}

// ---- RotateTo / RotateBy ----

RotateTo* RotateTo::create(float duration, float degrees) {
  auto* a = new RotateTo;
  a->end_ = degrees;
  return autoreleased(a, duration);
}

RotateTo* RotateTo::clone() const { return create(duration_, end_); }

void RotateTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  start_ = target ? target->getRotation() : 0.0f;
  // fmod keeps the sign and leaves d between -360 and 360, so one correction brings it within 180
  // either way. From 350 to 10, d is -340 and becomes 20: the node turns on to 370, the same
  // heading as 10.
  float d = std::fmod(end_ - start_, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d < -180.0f) d += 360.0f;
  delta_ = d;
}

void RotateTo::update(float progress) {
  if (target_) target_->setRotation(start_ + delta_ * progress);
}

RotateBy* RotateBy::create(float duration, float degrees) {
  auto* a = new RotateBy;
  a->by_ = degrees;
  return autoreleased(a, duration);
}

RotateBy* RotateBy::clone() const { return create(duration_, by_); }

RotateBy* RotateBy::reverse() const { return create(duration_, -by_); }

// Calls the base start directly, since RotateTo's would cut the amount to the short way round; 720
// keeps its two full turns.
void RotateBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  start_ = target ? target->getRotation() : 0.0f;
  delta_ = by_;
}

// ---- fades ----

bool FadeTo::initFade(float duration, std::uint8_t opacity) {
  setDuration(duration);
  to_ = opacity;
  return true;
}

FadeTo* FadeTo::create(float duration, std::uint8_t opacity) {
  auto* a = new FadeTo;
  a->initFade(duration, opacity);
  a->autorelease();
  return a;
}

FadeTo* FadeTo::clone() const { return create(duration_, to_); }

void FadeTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  from_ = target ? target->getOpacity() : 255;
}

void FadeTo::update(float progress) {
  if (target_) target_->setOpacity(lerpByte(from_, to_, progress));
}

// Fades up from whatever opacity the target has at the start, so a node that should appear from
// nothing must be at 0 beforehand.
FadeIn* FadeIn::create(float duration) {
  auto* a = new FadeIn;
  a->initFade(duration, 255);
  a->autorelease();
  return a;
}

FadeIn* FadeIn::clone() const { return create(duration_); }

ActionInterval* FadeIn::reverse() const { return FadeOut::create(duration_); }

FadeOut* FadeOut::create(float duration) {
  auto* a = new FadeOut;
  a->initFade(duration, 0);
  a->autorelease();
  return a;
}

FadeOut* FadeOut::clone() const { return create(duration_); }

ActionInterval* FadeOut::reverse() const { return FadeIn::create(duration_); }

// ---- tints ----

TintTo* TintTo::create(float duration, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto* a = new TintTo;
  a->to_ = Color3B(r, g, b);
  return autoreleased(a, duration);
}

TintTo* TintTo::clone() const { return create(duration_, to_.r, to_.g, to_.b); }

void TintTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (target) from_ = target->getColor();
}

void TintTo::update(float progress) {
  if (!target_) return;
  target_->setColor(Color3B(lerpByte(from_.r, to_.r, progress), lerpByte(from_.g, to_.g, progress),
                            lerpByte(from_.b, to_.b, progress)));
}

TintBy* TintBy::create(float duration, short dr, short dg, short db) {
  auto* a = new TintBy;
  a->dr_ = dr;
  a->dg_ = dg;
  a->db_ = db;
  return autoreleased(a, duration);
}

TintBy* TintBy::clone() const { return create(duration_, dr_, dg_, db_); }

TintBy* TintBy::reverse() const {
  return create(duration_, short(-dr_), short(-dg_), short(-db_));
}

void TintBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (target) from_ = target->getColor();
}

void TintBy::update(float progress) {
  if (!target_) return;
  // The sums are ints and may leave the byte range; lerpByte() clamps them. A clamped channel does
  // not come back on reverse: 200 plus 100 ends at 255, and minus 100 then gives 155.
  target_->setColor(Color3B(lerpByte(from_.r, from_.r + dr_, progress),
                            lerpByte(from_.g, from_.g + dg_, progress),
                            lerpByte(from_.b, from_.b + db_, progress)));
}

// ---- Blink ----

Blink* Blink::create(float duration, int times) {
  // update() divides by times_, so it must be at least 1.
  if (times < 1) {
    log("Blink: %d blinks refused", times);
    return nullptr;
  }
  auto* a = new Blink;
  a->times_ = times;
  return autoreleased(a, duration);
}

Blink* Blink::clone() const { return create(duration_, times_); }

void Blink::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  original_visible_ = target ? target->isVisible() : true;
}

// Restores the visibility first, so an action cut short in a hidden half does not leave the node
// hidden.
void Blink::stop() {
  if (target_) target_->setVisible(original_visible_);
  ActionInterval::stop();
}

void Blink::update(float progress) {
  if (!target_) return;
  // Each blink is one slice: hidden in its first half, shown in its second.
  const float slice = 1.0f / float(times_);
  const float m = std::fmod(progress, slice);
  // With two blinks the slice is 0.5: progress 0.3 leaves 0.3, above 0.25, so shown; 0.6 leaves
  // 0.1, so hidden. Progress 1 is tested apart because its remainder of 0 would hide the node.
  target_->setVisible(progress >= 1.0f || m > slice / 2.0f);
}

}  // namespace engine
