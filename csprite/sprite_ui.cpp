/*
 * Creates sprites from a file, bytes, a ready frame or a loaded resource, and puts up the picture
 * when it comes. OnTextureFinish() applies the frame, reports the source as loaded and then
 * notifies the script, which gets the sprite but not whether it succeeded. scriptNotify() uses up
 * the handle, so a later result goes unreported unless a new one is set.
 */
#include "csprite/sprite_ui.h"

#include "engine/base/log.h"
#include "engine/script/lua_binding.h"
#include "engine/script/script_engine.h"

namespace csprite {

SpriteUI* SpriteUI::create() {
  return createUISprite<SpriteUI>([](SpriteUI*) { return true; });
}

SpriteUI* SpriteUI::createWithFile(const char* resName) {
  return createUISprite<SpriteUI>([resName](SpriteUI* s) { return s->initWithResFile(resName); });
}

SpriteUI* SpriteUI::createWithData(const engine::Data* data, const char* name) {
  return createUISprite<SpriteUI>(
      [data, name](SpriteUI* s) { return s->initWithData(data, name); });
}

SpriteUI* SpriteUI::createWithSpriteFrame(engine::SpriteFrame* frame) {
  return createUISprite<SpriteUI>([frame](SpriteUI* s) {
    if (!frame) return false;
    s->setSpriteFrame(frame);
    return true;
  });
}

SpriteUI* SpriteUI::createWithResCSpriteLoader(const char* resName, const char* imageName,
                                               int notifyHandle) {
  return createUISprite<SpriteUI>(
      [=](SpriteUI* s) { return s->initWithResCspriteLoader(resName, imageName, notifyHandle); });
}

void SpriteUI::applyFrame(engine::SpriteFrame* frame) {
  // Read first, because setting the frame can move the anchor point.
  const engine::Vec2 anchor = getAnchorPoint();
  setSpriteFrame(frame);
  if (!use_res_anchor_) setAnchorPoint(anchor);
}

void SpriteUI::OnTextureFinish(engine::SpriteFrame* frame) {
  if (frame) {
    applyFrame(frame);
    onUISourceLoaded();
  } else {
    engine::log("SpriteUI: no picture [%s] in [%s]", getImageName(), getResName().c_str());
  }
  scriptNotify(frame != nullptr);
}

void SpriteUI::scriptNotify(bool /*success*/) {
  if (!notify_handle_) return;
  const int handle = notify_handle_;
  // Cleared before the call, so a notification raised from inside the script finds no handle and
  // cannot run it twice.
  notify_handle_ = 0;
  if (!engine::ScriptEngine::hasInstance()) return;
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  lua_State* L = script->getLuaState();
  if (L) {
    // The notification may drop the last script reference to the sprite; keep it alive.
    retain();
    engine::LuaBinding::pushRef(L, this, "engine.SpriteUI");
    script->executeFunctionByHandle(handle, 1);
    script->releaseFunctionHandle(handle);
    // Balances retain() later than release() would, so the sprite outlives the callers still on
    // the stack even when the script let go of it.
    autorelease();
  } else {
    script->releaseFunctionHandle(handle);
  }
}

}  // namespace csprite
