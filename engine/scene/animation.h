// Animation: a list of animation frames played at `delay per unit` seconds per delay unit.
// Its duration is the sum of the frames' delay units times the delay per unit.
//
// loops: how often Animate plays it (0 counts as once). restore original frame: Animate shows
// the sprite's earlier frame again when it stops. The loop type (0 loop forever, 1 play once
// then clear the sprite, 2 play once then hold the last frame) and the custom-timing flag (the
// frames' delay units differ) are carried for the sprite-animation player of the csprite
// resources; Animate itself honours loops only. Reference counted; main thread only.
#pragma once

#include <vector>

#include "engine/base/ref.h"

namespace engine {

class AnimationFrame;
class SpriteFrame;

class Animation : public Ref {
 public:
  enum LoopType { kLoopForever = 0, kOnceThenClear = 1, kOnceThenHold = 2 };

  // Autoreleased. The frames are retained; null entries are skipped.
  static Animation* create();
  static Animation* create(const std::vector<AnimationFrame*>& frames, float delay_per_unit,
                           unsigned int loops = 1);
  // One delay unit per sprite frame.
  static Animation* createWithSpriteFrames(const std::vector<SpriteFrame*>& frames,
                                           float delay_per_unit, unsigned int loops = 1);

  void addSpriteFrame(SpriteFrame* frame);
  void addFrame(AnimationFrame* frame);
  const std::vector<AnimationFrame*>& getFrames() const { return frames_; }
  float getTotalDelayUnits() const { return total_units_; }
  float getDelayPerUnit() const { return delay_per_unit_; }
  void setDelayPerUnit(float seconds) { delay_per_unit_ = seconds > 0.0f ? seconds : 0.0f; }
  float getDuration() const { return total_units_ * delay_per_unit_; }
  unsigned int getLoops() const { return loops_; }
  void setLoops(unsigned int loops) { loops_ = loops; }
  bool getRestoreOriginalFrame() const { return restore_original_frame_; }
  void setRestoreOriginalFrame(bool restore) { restore_original_frame_ = restore; }
  int getLoopType() const { return loop_type_; }
  void setLoopType(int type) { loop_type_ = type; }
  bool isCustomTime() const { return custom_time_; }
  void setCustomTime(bool custom) { custom_time_ = custom; }

  // A copy with copies of the frames (sharing their sprite frames).
  Animation* clone() const;

 protected:
  Animation() = default;
  ~Animation() override;

 private:
  std::vector<AnimationFrame*> frames_;  // retained
  float total_units_ = 0.0f;
  float delay_per_unit_ = 0.0f;
  unsigned int loops_ = 1;
  bool restore_original_frame_ = false;
  int loop_type_ = kLoopForever;
  bool custom_time_ = false;
};

}  // namespace engine
