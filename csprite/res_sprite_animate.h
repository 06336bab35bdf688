// ResSpriteAnimate: the action that plays one named animation of a csprite resource on a
// sprite. It requests the resource itself, waits for it, and from then on swaps the sprite's
// frame as time passes. Main thread only (the resource arrives through the registry's update,
// steps come from the action manager, the ghost hook from the sprite's draw).
//
//   waiting  --setResource-->  playing (animation found)  or  idle (failed / unknown name)
//   playing  --changeAnimation-->  playing from time 0 with a fresh first cycle, its first
//                                  frame on the sprite at once (never an empty sprite between)
//
// Time counts from the start of the action, so an animation that arrives late starts at the
// point reached by then. Timing:
//   uniform  index = trunc(elapsed x frame rate) mod frame count, frame rate = frame count x
//            speed-up / duration;
//   custom   t = fmod(elapsed x speed-up, duration) found in the table of frame end times,
//            searched from the current frame (the table grows with the frame count; it is
//            filled when an animation is taken, never while playing).
// Loop types (from the file): 0 loops for ever; 1 plays once, then clears the sprite and is
// done; 2 plays once, then holds the last frame (never done). The end callback (a script
// function handle) runs once, at the end of the first cycle; the step that calls it leaves
// the frame as it is.
//
// Ghosting draws up to four earlier pictures of the sprite beneath it, captured at most every
// 0.03 s and faded from the oldest to the newest, with at most two quad commands.
#pragma once

#include <string>
#include <vector>

#include "core/cry_stack_string.h"
#include "engine/action/action.h"
#include "engine/renderer/quad_command.h"
#include "engine/scene/draw_protocol.h"
#include "resource/resource_protocol.h"

namespace engine {
class Animation;
class Sprite;
}  // namespace engine

namespace csprite {

class ResCsprite;

class ResSpriteAnimate : public engine::ActionInterval,
                         public resource::ResourceProtocol,
                         public engine::DrawProtocol {
 public:
  static constexpr float kGhostInterval = 0.03f;
  static constexpr int kMaxGhosts = 4;

  // Autoreleased.
  static ResSpriteAnimate* create(const char* resName, const char* animName);
  ResSpriteAnimate();

  // Requests the resource (priority 4); missing names are logged. Returns true.
  bool init(const char* resName, const char* animName);
  // 2 while waiting for the resource (the name is kept for its arrival), 1 found, 0 not.
  int changeAnimation(const char* name);
  // A ratio <= 0 is stored as 1.0.
  void setSpeedUpRatio(float ratio);
  float getSpeedUpRatio() const { return speed_up_; }
  void useExternIndex(bool use, int index);
  void setGhostingEffect(bool on);
  // Takes over a script function handle (released with the action; 0 for none).
  void setAnimEndFuncId(int handle);
  int getAnimEndFuncId() const { return end_func_; }
  void setCustomCycleTime(float seconds) { custom_cycle_time_ = seconds; }
  float getCustomCycleTime() const { return custom_cycle_time_; }
  // Accepted from scripts; has no effect on playback.
  void setTrigger(int handle, const std::vector<int>& frames);
  const char* getAnimName() const { return anim_name_.c_str(); }
  std::string getResName() const;
  engine::Animation* getCurrentAnimation() const { return animation_; }
  int getCurrentIndex() const { return current_; }
  float getAnimElapsed() const { return elapsed_; }
  bool isWaiting() const { return waiting_; }

  ResSpriteAnimate* clone() const override { return nullptr; }
  ResSpriteAnimate* reverse() const override { return nullptr; }
  bool isDone() const override { return done_; }
  void startWithTarget(engine::Node* target) override;
  void stop() override;
  void step(float dt) override;
  void update(float) override {}
  void setResource(resource::ResObj* res, void* userData) override;
  void onDraw(engine::Renderer* renderer) override;

 protected:
  ~ResSpriteAnimate() override;

 private:
  void TakeAnimation(engine::Animation* animation);
  void FillEndTimes();
  float EndTime(int i) const { return i < 0 ? 0.0f : end_times_[std::size_t(i)]; }
  int ComputeIndex() const;
  bool FireEnd();
  void ClearSprite();
  // changeAnimation: current = the first frame to show (or the forced one), on the sprite.
  void ShowFirstFrame();
  engine::Sprite* TargetSprite() const;
  void HookGhosts(bool on);

  core::CryStackStringT<char, 64> anim_name_;
  ResCsprite* res_ = nullptr;               // one reference
  engine::Animation* animation_ = nullptr;  // one reference
  float elapsed_ = 0.0f;
  int current_ = -1;
  bool use_extern_ = false;
  int extern_index_ = -1;
  unsigned request_id_ = 0;
  bool waiting_ = false;
  bool first_cycle_ = true;
  bool done_ = false;
  int end_func_ = 0;
  int trigger_func_ = 0;
  float custom_cycle_time_ = -1.0f;
  float speed_up_ = 1.0f;
  int frame_count_ = 0;
  float frame_rate_ = 0.0f;
  std::vector<float> end_times_;  // frame count + 1 entries

  bool ghosting_ = false;
  bool hooked_ = false;
  float last_ghost_time_ = 0.0f;
  engine::V3F_C4B_T2F_Quad ghosts_[kMaxGhosts] = {};
  int ghost_count_ = 0;
  int ring_ = 0;
  engine::QuadCommand ghost_commands_[2];
};

}  // namespace csprite
