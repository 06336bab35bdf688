/*
 * Plays an animation on a sprite once its resource has come. The loading side ends in
 * TakeAnimation(), reached from setResource() or changeAnimation(), which sets the frame count,
 * rate and end times. From then on step() adds to elapsed_, asks ComputeIndex() for the frame due
 * and compares it with current_; a smaller index means the cycle has wrapped. The ghost trail runs
 * from the sprite's draw hook and uses elapsed_ as its clock. The hook and a pending request both
 * point at this object, so they are withdrawn before it goes.
 */
#include "csprite/res_sprite_animate.h"

#include <cmath>

#include "csprite/res_csprite.h"
#include "csprite/res_csprite_manager.h"
#include "engine/base/log.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/animation.h"
#include "engine/scene/animation_frame.h"
#include "engine/scene/sprite.h"
#include "engine/script/script_engine.h"

namespace csprite {

ResSpriteAnimate* ResSpriteAnimate::create(const char* resName, const char* animName) {
  auto* a = new ResSpriteAnimate();
  a->init(resName, animName);
  a->autorelease();
  return a;
}

ResSpriteAnimate::ResSpriteAnimate() {
  end_times_.reserve(30);
  // The 10 seconds stand until TakeAnimation() sets the real duration. They cannot end the action,
  // because isDone() reads done_ alone.
  initWithDuration(10.0f);
}

ResSpriteAnimate::~ResSpriteAnimate() {
  HookGhosts(false);
  if (end_func_ && engine::ScriptEngine::hasInstance()) {
    engine::ScriptEngine::getInstance()->releaseFunctionHandle(end_func_);
  }
  if (trigger_func_ && engine::ScriptEngine::hasInstance()) {
    engine::ScriptEngine::getInstance()->releaseFunctionHandle(trigger_func_);
  }
  // The shared accessor creates the registry on first use, so without this check destroying an
  // action during shutdown could bring a new one to life.
  if (ResCspriteManager::hasInstance()) {
    if (waiting_) sharedResCspriteManger()->CancelAsyncLoad(res_, request_id_);
    if (res_) res_->release();
  }
  if (animation_) animation_->release();
}

bool ResSpriteAnimate::init(const char* resName, const char* animName) {
  if (!resName || !animName) {
    engine::log("Assert failed: %s:%d: %s", __func__, __LINE__,
                !resName ? "resource name is missing" : "animation name is missing");
  }
  anim_name_ = animName ? animName : "";
  if (res_) {
    // The old request names this object as its listener; left in place, it could deliver the
    // former resource after the new one was asked for.
    if (waiting_) sharedResCspriteManger()->CancelAsyncLoad(res_, request_id_);
    res_->release();
    res_ = nullptr;
  }
  resource::ResObj* res = nullptr;
  request_id_ = sharedResCspriteManger()->AsyncLoad(resName ? resName : "",
                                                    resource::ResObj::Listner{this, nullptr}, &res,
                                                    4, 0xFFFFFFFFu, false);
  res_ = static_cast<ResCsprite*>(res);
  if (res_) res_->retain();
  waiting_ = true;
  initWithDuration(10.0f);
  return true;
}

std::string ResSpriteAnimate::getResName() const { return res_ ? res_->GetName() : ""; }

void ResSpriteAnimate::setResource(resource::ResObj* res, void* /*userData*/) {
  waiting_ = false;
  request_id_ = 0;
  auto* csprite = static_cast<ResCsprite*>(res);
  if (!csprite || csprite->GetState() != ResCsprite::kReady) return;
  engine::Animation* found = nullptr;
  // The name counts as it stands now, so one set by changeAnimation() during the wait is the one
  // looked up.
  if (csprite->GetResourceType() == ResCsprite::kTypeCsprite && anim_name_ != "*") {
    found = csprite->GetAnimationByName(anim_name_.c_str());
  } else {
    found = csprite->GetFirstAnimation();
  }
  if (!found) return;
  done_ = false;
  TakeAnimation(found);
}

void ResSpriteAnimate::TakeAnimation(engine::Animation* animation) {
  // Retained before the old one is released, since both may be the same object and the release
  // could otherwise free it.
  animation->retain();
  if (animation_) animation_->release();
  animation_ = animation;
  setDuration(animation->getDuration());
  frame_count_ = static_cast<int>(animation->getFrames().size());
  const float duration = getDuration();
  // For example, 8 frames lasting 0.8 s at speed-up 2 give 8 x 2 / 0.8 = 20 frames per second. A
  // duration of 0 gives rate 0, which keeps ComputeIndex() on frame 0.
  frame_rate_ = duration > 0.0f ? float(frame_count_) * speed_up_ / duration : 0.0f;
  if (animation->isCustomTime()) FillEndTimes();
}

// Each end time is the running sum of delay units times the length of a unit: delays of 1, 2 and 3
// units of 0.1 s give 0.1, 0.3 and 0.6. Needs animation_ and frame_count_ set first.
void ResSpriteAnimate::FillEndTimes() {
  end_times_.assign(std::size_t(frame_count_) + 1, 0.0f);
  float sum = 0.0f;
  const auto& frames = animation_->getFrames();
  for (int i = 0; i < frame_count_; ++i) {
    sum += frames[std::size_t(i)]->getDelayUnits();
    end_times_[std::size_t(i)] = sum * animation_->getDelayPerUnit();
  }
  end_times_[std::size_t(frame_count_)] = 0.0f;
}

// The old animation is dropped before the lookup, so after a result of 0 step() does no more than
// count time, and the sprite keeps the frame it had.
int ResSpriteAnimate::changeAnimation(const char* name) {
  if (animation_) {
    animation_->release();
    animation_ = nullptr;
  }
  anim_name_ = name ? name : "";
  if (waiting_) return 2;
  engine::Animation* found = res_ ? res_->GetAnimationByName(anim_name_.c_str()) : nullptr;
  if (!found) return 0;
  done_ = false;
  first_cycle_ = true;
  current_ = -1;
  elapsed_ = 0.0f;
  TakeAnimation(found);
  // The new animation's first frame goes up at once. Emptying the sprite and waiting for the
  // next step left it undrawn for a frame whenever the switch came after this action's step
  // (from another action, a timer, a touch), and for as long as no step came at all.
  ShowFirstFrame();
  return 1;
}

void ResSpriteAnimate::ShowFirstFrame() {
  if (frame_count_ <= 0) return;
  int index = 0;
  if (use_extern_) {
    if (extern_index_ < 0 || extern_index_ >= frame_count_) {
      ClearSprite();
      return;
    }
    index = extern_index_;
  }
  current_ = index;
  if (engine::Sprite* sprite = TargetSprite()) {
    sprite->setSpriteFrame(animation_->getFrames()[std::size_t(index)]->getSpriteFrame());
  }
}

// The new ratio applies to all the time elapsed, not just to what follows, so a change in mid-play
// can jump to another frame. Custom timing reads speed_up_ directly and needs no new rate.
void ResSpriteAnimate::setSpeedUpRatio(float ratio) {
  speed_up_ = ratio > 0.0f ? ratio : 1.0f;
  if (animation_) {
    const float duration = getDuration();
    frame_rate_ = duration > 0.0f ? float(frame_count_) * speed_up_ / duration : 0.0f;
  }
}

void ResSpriteAnimate::useExternIndex(bool use, int index) {
  use_extern_ = use;
  extern_index_ = index;
}

void ResSpriteAnimate::setAnimEndFuncId(int handle) {
  if (end_func_ && end_func_ != handle && engine::ScriptEngine::hasInstance()) {
    engine::ScriptEngine::getInstance()->releaseFunctionHandle(end_func_);
  }
  end_func_ = handle;
}

void ResSpriteAnimate::setTrigger(int handle, const std::vector<int>& /*frames*/) {
  if (trigger_func_ && engine::ScriptEngine::hasInstance()) {
    engine::ScriptEngine::getInstance()->releaseFunctionHandle(trigger_func_);
  }
  trigger_func_ = handle;
}

engine::Sprite* ResSpriteAnimate::TargetSprite() const {
  return dynamic_cast<engine::Sprite*>(getTarget());
}

void ResSpriteAnimate::startWithTarget(engine::Node* target) {
  ActionInterval::startWithTarget(target);
  // Ghosting switched on before the action had a target found no sprite to hook, so it is hooked
  // here.
  if (ghosting_) HookGhosts(true);
}

void ResSpriteAnimate::stop() {
  // The sprite must not call a hook that outlives the action.
  HookGhosts(false);
  ActionInterval::stop();
}

void ResSpriteAnimate::ClearSprite() {
  if (engine::Sprite* sprite = TargetSprite()) sprite->setSpriteFrame(nullptr);
}

int ResSpriteAnimate::ComputeIndex() const {
  if (!animation_->isCustomTime()) {
    const double f = double(elapsed_) * double(frame_rate_);
    if (!(f >= 0.0) || f >= 4294967295.0) return 0;  // no duration: the first frame
    return int(unsigned(f) % unsigned(frame_count_));
  }
  const float duration = getDuration();
  if (!(duration > 0.0f)) return 0;
  const float t = std::fmod(elapsed_ * speed_up_, duration);
  int index = current_;
  if (EndTime(current_) < t) {
    for (int i = current_ + 1; i < frame_count_; ++i) {
      if (end_times_[std::size_t(i)] > t) return i;
    }
  } else {
    for (int i = 0; i < current_; ++i) {
      if (end_times_[std::size_t(i)] > t) return i;
    }
  }
  return index;
}

// True means a handle is set, even if no script engine was there to run it. step() then returns at
// once, because the script may have changed the animation and made the computed index stale.
bool ResSpriteAnimate::FireEnd() {
  if (!end_func_) return false;
  if (engine::ScriptEngine::hasInstance()) {
    engine::ScriptEngine::getInstance()->executeFunctionByHandle(end_func_, 0);
  }
  return true;
}

void ResSpriteAnimate::step(float dt) {
  elapsed_ += dt;
  if (!animation_ || frame_count_ <= 0) return;
  int index = ComputeIndex();
  if (index == current_) return;
  if (use_extern_) {
    index = extern_index_;
    if (index < 0 || index >= frame_count_) {
      ClearSprite();
      return;
    }
  } else {
    const bool wrapped = index < current_;
    switch (animation_->getLoopType()) {
      case engine::Animation::kLoopForever:
        if (wrapped && first_cycle_) {
          first_cycle_ = false;
          if (FireEnd()) return;
        }
        break;
      case engine::Animation::kOnceThenClear:
        if (wrapped) {
          // Raised before the callback, so that a successful changeAnimation() made from the
          // script, which lowers it again, keeps the action running.
          done_ = true;
          if (first_cycle_) {
            first_cycle_ = false;
            if (FireEnd()) return;
          }
          ClearSprite();
          return;
        }
        break;
      case engine::Animation::kOnceThenHold:
        if (wrapped) {
          // A step may jump over the last frame: of 8 frames, going from 6 to a computed 1 still
          // ends on 7. Later wraps are turned into 7 as well, so the picture holds.
          index = frame_count_ - 1;
          if (first_cycle_) {
            first_cycle_ = false;
            if (FireEnd()) return;
          }
        }
        break;
      default:
        ClearSprite();
        return;
    }
  }
  if (index != current_) {
    current_ = index;
    if (engine::Sprite* sprite = TargetSprite()) {
      sprite->setSpriteFrame(animation_->getFrames()[std::size_t(index)]->getSpriteFrame());
    }
  }
}

void ResSpriteAnimate::HookGhosts(bool on) {
  engine::Sprite* sprite = TargetSprite();
  if (on) {
    if (sprite) {
      sprite->setDrawHook(this);
      hooked_ = true;
    }
    return;
  }
  // Another object may have put its own hook on the sprite since; that one is left alone.
  if (hooked_ && sprite && sprite->getDrawHook() == this) sprite->setDrawHook(nullptr);
  hooked_ = false;
}

void ResSpriteAnimate::setGhostingEffect(bool on) {
  ghost_count_ = 0;
  ring_ = 0;
  HookGhosts(on);
  ghosting_ = on;
  last_ghost_time_ = 0.0f;
}

void ResSpriteAnimate::onDraw(engine::Renderer* renderer) {
  engine::Sprite* sprite = TargetSprite();
  if (!ghosting_ || !sprite) {
    HookGhosts(false);
    return;
  }
  if (elapsed_ - last_ghost_time_ > kGhostInterval) {
    int slot;
    // Until the ring is full the slots fill in order, and the fourth capture sets ring_ to 0.
    // After that ring_ is the oldest slot, the next to be overwritten.
    if (ghost_count_ < kMaxGhosts) {
      slot = ghost_count_++;
      ring_ = ghost_count_ % kMaxGhosts;
    } else {
      slot = ring_;
      ring_ = (ring_ + 1) % kMaxGhosts;
    }
    last_ghost_time_ = elapsed_;
    engine::V3F_C4B_T2F_Quad& g = ghosts_[slot];
    g = sprite->getQuad();
    const engine::Mat4& m = sprite->getDrawTransform();
    const engine::Color3B& c = sprite->getColor();
    engine::V3F_C4B_T2F* v = &g.bl;
    // The corners are moved by the column-major draw transform of this moment, so a ghost stays
    // where it was captured when the sprite moves on.
    for (int i = 0; i < 4; ++i) {
      const float x = v[i].x, y = v[i].y, z = v[i].z;
      v[i].x = m.m[0] * x + m.m[4] * y + m.m[8] * z + m.m[12];
      v[i].y = m.m[1] * x + m.m[5] * y + m.m[9] * z + m.m[13];
      v[i].z = m.m[2] * x + m.m[6] * y + m.m[10] * z + m.m[14];
      v[i].r = c.r;
      v[i].g = c.g;
      v[i].b = c.b;
      v[i].a = sprite->getOpacity();
    }
  }
  if (ghost_count_ == 0) return;
  const int n = ghost_count_;
  // The fade replaces the captured opacity on each draw. Four ghosts step by 255 / 4 = 63 and get
  // 63, 126, 189 and 252 from oldest to newest; k * step cannot pass 255.
  const int step = 255 / n;
  const int oldest = n < kMaxGhosts ? 0 : ring_;
  for (int k = 1; k <= n; ++k) {
    engine::V3F_C4B_T2F* v = &ghosts_[(oldest + k - 1) % kMaxGhosts].bl;
    for (int i = 0; i < 4; ++i) v[i].a = std::uint8_t(k * step);
  }
  engine::Texture2D* texture = sprite->getTexture();
  engine::GLProgramState* state = sprite->getGLProgramState() ? sprite->getGLProgramState()
                                                              : renderer->getDefaultState(texture);
  const engine::BlendFunc blend = engine::BlendFunc::kAlphaNonPremultiplied;
  engine::Texture2D* alpha = texture ? texture->getAlphaTexture() : nullptr;
  // The quads go out oldest first. With a full ring and ring_ at 1 the order is 1, 2, 3, 0, which
  // takes two commands: three quads from slot 1, then one from slot 0.
  if (n < kMaxGhosts || ring_ == 0) {
    ghost_commands_[0].initWorld(0.0f, texture, state, blend, ghosts_, std::size_t(n), alpha);
    renderer->addCommand(&ghost_commands_[0]);
  } else {
    ghost_commands_[0].initWorld(0.0f, texture, state, blend, ghosts_ + ring_,
                                 std::size_t(kMaxGhosts - ring_), alpha);
    ghost_commands_[1].initWorld(0.0f, texture, state, blend, ghosts_, std::size_t(ring_), alpha);
    renderer->addCommand(&ghost_commands_[0]);
    renderer->addCommand(&ghost_commands_[1]);
  }
}

}  // namespace csprite
