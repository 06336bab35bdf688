// Animate: plays an animation on a sprite. Its duration is the animation's duration times its
// loops (0 loops play once). Each frame shows from the moment its delay units before it have
// passed; every loop starts again from the first frame, and the last frame stays shown at the
// end. With restore-original-frame the sprite's earlier frame comes back when the action
// stops. A target that is not a sprite is left alone. Main thread only.
#pragma once

#include <vector>

#include "engine/action/action.h"

namespace engine {

class Animation;
class SpriteFrame;

class Animate : public ActionInterval {
 public:
  // Autoreleased; null without an animation.
  static Animate* create(Animation* animation);

  Animation* getAnimation() const { return animation_; }
  // The index of the frame shown last, -1 before the first.
  int getCurrentFrameIndex() const { return current_; }

  Animate* clone() const override;
  // The frames in the opposite order.
  Animate* reverse() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float progress) override;

 protected:
  Animate() = default;
  ~Animate() override;

 private:
  Animation* animation_ = nullptr;   // retained
  SpriteFrame* original_ = nullptr;  // retained while running with restore
  std::vector<float> starts_;        // each frame's start, as a fraction of one loop
  int next_ = 0;
  int current_ = -1;
  unsigned int executed_loops_ = 0;
};

}  // namespace engine
