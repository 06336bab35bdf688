/*
 * Ties a GUI image to one csprite resource at a time: either init method drops the old resource,
 * asks the registry for the new one and keeps a reference to it. The answer comes back through
 * setResource, which picks a frame by the stored image name and hands it to the owner's
 * OnTextureFinish. Callbacks registered before the picture is applied wait in callbacks_ until
 * onUISourceLoaded is called.
 */
#include "csprite/ui_res_user.h"

#include "csprite/res_csprite.h"
#include "csprite/res_csprite_manager.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/scene/animation.h"
#include "engine/scene/animation_frame.h"
#include "engine/script/script_engine.h"

namespace csprite {

UIResUser::~UIResUser() {
  callbacks_.clear();
  clear();
}

void UIResUser::releaseNotifyHandle() {
  if (notify_handle_ && engine::ScriptEngine::hasInstance()) {
    engine::ScriptEngine::getInstance()->releaseFunctionHandle(notify_handle_);
  }
  // With the handle at 0 a second call does nothing, which matters because clear() can run several
  // times on one object.
  notify_handle_ = 0;
}

void UIResUser::clear() {
  if (res_ && ResCspriteManager::hasInstance()) {
    // Cancelling comes before the release, while our reference still keeps res_ alive for the
    // call. An id of 0 means nothing is pending.
    if (request_id_) sharedResCspriteManger()->CancelAsyncLoad(res_, request_id_);
    res_->release();
  }
  res_ = nullptr;
  request_id_ = 0;
  releaseNotifyHandle();
}

std::string UIResUser::getResName() const { return res_ ? res_->GetName() : ""; }

bool UIResUser::initWithResCspriteLoader(const char* resName, const char* imageName,
                                         int notifyHandle) {
  // Must run before the new handle is stored, since it releases whatever notify_handle_ holds.
  clear();
  notify_handle_ = notifyHandle;
  image_name_ = imageName ? imageName : "";
  ResCspriteManager* registry = sharedResCspriteManger();
  resource::ResObj* res = registry->GetByName(resName ? resName : "");
  if (res && res->IsInAir()) {
    res->retain();
    // Set before setResource, so that the owner can already reach the resource from inside
    // OnTextureFinish.
    res_ = static_cast<ResCsprite*>(res);
    setResource(res, nullptr);
    return true;
  }
  res = nullptr;
  request_id_ =
      registry->AsyncLoad(resName ? resName : "", resource::ResObj::Listner{this, nullptr}, &res,
                          kPriority, 0xFFFFFFFFu, false);
  if (res) res->retain();
  res_ = static_cast<ResCsprite*>(res);
  return true;
}

bool UIResUser::initWithData(const engine::Data* data, const char* name) {
  clear();
  image_name_ = "";
  resource::ResObj* res = nullptr;
  request_id_ = sharedResCspriteManger()->AsyncPresent(data, name ? name : "",
                                                       resource::ResObj::Listner{this, nullptr},
                                                       &res, kPriority, 0xFFFFFFFFu, false);
  if (!res) return false;
  res->retain();
  res->SetReleaseMode(resource::ResObj::kReleaseSoon);
  res_ = static_cast<ResCsprite*>(res);
  return true;
}

engine::SpriteFrame* UIResUser::pickFrame(resource::ResObj* res) const {
  auto* csprite = static_cast<ResCsprite*>(res);
  // Any state but kReady yields null, which setResource passes on to tell the owner that there is
  // no picture.
  if (!csprite || csprite->GetState() != ResCsprite::kReady) return nullptr;
  engine::Animation* animation = image_name_.empty()
                                     ? csprite->GetFirstAnimation()
                                     : csprite->GetAnimationByName(image_name_.c_str());
  if (!animation || animation->getFrames().empty()) return nullptr;
  return animation->getFrames()[0]->getSpriteFrame();
}

void UIResUser::setResource(resource::ResObj* res, void* /*userData*/) {
  // Reset first, so that a clear() made from inside OnTextureFinish does not cancel a request that
  // has been answered.
  request_id_ = 0;
  OnTextureFinish(pickFrame(res));
}

void UIResUser::setImageName(const char* name) {
  image_name_ = name ? name : "";
  // Before the resource is ready only the name is kept; setResource picks the frame by it later.
  if (res_ && res_->GetState() == ResCsprite::kReady) OnTextureFinish(pickFrame(res_));
}

void UIResUser::registerUserCallback(std::function<void()> callback) {
  if (!callback) return;
  if (source_loaded_) {
    callback();
  } else {
    callbacks_.push_back(std::move(callback));
  }
}

void UIResUser::onUISourceLoaded() {
  // The flag is set and the list swapped out before anything runs. A callback that registers
  // another one then has it run at once, instead of growing the vector being walked.
  source_loaded_ = true;
  std::vector<std::function<void()>> taken;
  taken.swap(callbacks_);
  for (auto& cb : taken) cb();
}

}  // namespace csprite
