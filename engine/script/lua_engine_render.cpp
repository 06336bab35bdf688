/*
 * Publishes the picture side of the renderer to Lua, mostly as binder chains, with hand-written
 * functions where an argument may take more than one shape or is a list. The Rect conversions come
 * first, since the chains further down use them for frame and cap-inset rectangles. The
 * hand-written functions share a pattern: check self or the class table, count the arguments,
 * convert, and only then touch the engine object, so a failed conversion changes nothing.
 * Registration opens the engine module, declares or extends the classes and closes it again.
 */
#include "engine/script/lua_engine_render.h"

extern "C" {
#include <lauxlib.h>
}

#include <string>
#include <tuple>
#include <vector>

#include "engine/action/action.h"
#include "engine/action/animate.h"
#include "engine/base/director.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/sprite_frame_cache.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/animation.h"
#include "engine/scene/animation_frame.h"
#include "engine/scene/node.h"
#include "engine/scene/scale9_sprite.h"
#include "engine/scene/sprite.h"
#include "engine/scene/sprite_batch_node.h"
#include "engine/script/lua_class_binder.h"

namespace engine {
namespace luabind {

// Rectangles as {x =, y =, width =, height =}.
template <>
struct LuaArg<Rect> {
  using Store = Rect;
  // names[k] is read into fields[k], so the two arrays must keep the same order. A value that is
  // not a table fails at once; a field that does not convert stops the loop with out possibly half
  // filled, so callers must not use it after false.
  static bool get(lua_State* L, int i, Store* out, const char* fn) {
    if (!lua_istable(L, i)) return false;
    float* fields[] = {&out->origin.x, &out->origin.y, &out->size.width, &out->size.height};
    const char* names[] = {"x", "y", "width", "height"};
    for (int k = 0; k < 4; ++k) {
      lua_getfield(L, i, names[k]);
      const bool ok = luaval_to_float(L, lua_gettop(L), fields[k], fn);
      // Pops the one field value before ok is tested, so the failing exit leaves the stack as
      // balanced as the normal one.
      lua_settop(L, -2);
      if (!ok) return false;
    }
    return true;
  }
  static const Rect& pass(lua_State*, Store& s) { return s; }
  static const char* type() { return "engine.Rect"; }
};

// The way back to Lua, with the same four keys LuaArg reads, so the result of getRect can be
// passed straight to setCapInsets. C++ wants both specialisations declared before the first use
// that would instantiate the templates, so they stay above the registrations.
template <>
struct LuaResult<Rect> {
  static int push(lua_State* L, const Rect& r) {
    lua_createtable(L, 0, 4);
    lua_pushnumber(L, r.origin.x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, r.origin.y);
    lua_setfield(L, -2, "y");
    lua_pushnumber(L, r.size.width);
    lua_setfield(L, -2, "width");
    lua_pushnumber(L, r.size.height);
    lua_setfield(L, -2, "height");
    return 1;
  }
  static std::string type() { return "engine.Rect"; }
};

}  // namespace luabind
}  // namespace engine

using engine::LuaBinding;
using engine::LuaClassBinder;
using engine::LuaClassCheck;

namespace {

LuaClassCheck g_sprite_check("engine.Sprite");
LuaClassCheck g_frame_check("engine.SpriteFrame");
LuaClassCheck g_animation_check("engine.Animation");

// sprite:setSpriteFrame(frame or name): true when a frame was shown.
int lua_engine_Sprite_setSpriteFrame(lua_State* L) {
  const char* kBinding = "lua_engine_Sprite_setSpriteFrame";
  auto* cobj = LuaBinding::checkSelf<engine::Sprite>(L, g_sprite_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc != 1) return LuaBinding::wrongMemberArgs(L, "setSpriteFrame", argc, 1, kBinding);
  // The exact type is tested, not lua_isstring, which also accepts numbers; a number therefore
  // goes to the object branch instead of being taken as a frame name.
  if (lua_type(L, 2) == LUA_TSTRING) {
    std::string name;
    if (!engine::luaval_to_std_string(L, 2, &name, "setSpriteFrame")) return 0;
    // By name, the script gets the sprite's own answer; the object branch pushes true once the
    // call is made. A failed conversion in either branch returns no value, which a script reads as
    // nil, not false.
    lua_pushboolean(L, cobj->setSpriteFrame(name));
    return 1;
  }
  engine::SpriteFrame* frame = nullptr;
  if (!engine::luaval_to_object(L, 2, g_frame_check, &frame, "setSpriteFrame")) return 0;
  cobj->setSpriteFrame(frame);
  lua_pushboolean(L, 1);
  return 1;
}

// A blend function as (src, dst) numbers or one table {src =, dst =}.
// OUT: out
bool blendArgs(lua_State* L, int argc, engine::BlendFunc* out) {
  // Index 1 is self, so the two-number form sits at 2 and 3. The && stops at the first failure, so
  // out may be half filled when this returns false.
  if (argc == 2) {
    return engine::luaval_to_uint32(L, 2, &out->src, "setBlendFunc") &&
           engine::luaval_to_uint32(L, 3, &out->dst, "setBlendFunc");
  }
  if (argc != 1 || !lua_istable(L, 2)) return false;
  // After both reads src is at -2 and dst at -1, so the order of these two lines matters. Both
  // stay on the stack until they are converted.
  lua_getfield(L, 2, "src");
  lua_getfield(L, 2, "dst");
  const bool ok = engine::luaval_to_uint32(L, -2, &out->src, "setBlendFunc") &&
                  engine::luaval_to_uint32(L, -1, &out->dst, "setBlendFunc");
  lua_settop(L, -3);
  return ok;
}

int lua_engine_Sprite_setBlendFunc(lua_State* L) {
  const char* kBinding = "lua_engine_Sprite_setBlendFunc";
  auto* cobj = LuaBinding::checkSelf<engine::Sprite>(L, g_sprite_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc != 1 && argc != 2)
    return LuaBinding::wrongMemberArgs(L, "setBlendFunc", argc, 2, kBinding);
  engine::BlendFunc blend{};
  // Applied only when both factors were converted, so the sprite never gets half a blend function.
  // A single argument that is not a table ends here with the old one kept.
  if (blendArgs(L, argc, &blend)) cobj->setBlendFunc(blend);
  return 0;
}

// Animation:createWithSpriteFrames({frame, ...}, delay per unit [, loops]).
int lua_engine_Animation_createWithSpriteFrames(lua_State* L) {
  const char* kBinding = "lua_engine_Animation_createWithSpriteFrames";
  LuaBinding::checkClassTable(L, g_animation_check, kBinding);
  int argc = LuaBinding::argCount(L);
  // argc leaves out the class table at index 1: two arguments mean the frames at 2 and the delay
  // at 3, and a third is the loop count at 4. A first argument that is not a table takes the same
  // exit as a wrong count.
  if ((argc != 2 && argc != 3) || !lua_istable(L, 2))
    return LuaBinding::wrongStaticArgs(L, "createWithSpriteFrames", argc, 2, kBinding);
  float delay = 0.0f;
  unsigned int loops = 1;
  if (!engine::luaval_to_float(L, 3, &delay, "createWithSpriteFrames")) return 0;
  if (argc == 3 && !engine::luaval_to_uint32(L, 4, &loops, "createWithSpriteFrames")) return 0;
  return LuaBinding::protect(L, kBinding, [&] {
    std::vector<engine::SpriteFrame*> frames;
    // For {a, b} n is 2 and i runs over 1 and 2, so frames keeps the list's order; an empty table
    // skips the loop and passes on an empty vector.
    const int n = static_cast<int>(lua_objlen(L, 2));
    lua_checkstack(L, 2);
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, 2, i);
      engine::SpriteFrame* f = nullptr;
      const bool ok =
          engine::luaval_to_object(L, lua_gettop(L), g_frame_check, &f, "createWithSpriteFrames");
      // The element can be popped before its pointer is stored, because the table at index 2 still
      // refers to it. One element that fails ends the whole call without a result rather than
      // giving a shorter animation.
      lua_settop(L, -2);
      if (!ok) return 0;
      frames.push_back(f);
    }
    LuaBinding::pushRef(L, engine::Animation::createWithSpriteFrames(frames, delay, loops),
                        "engine.Animation");
    return 1;
  });
}

}  // namespace

int register_all_engine_render(lua_State* L) {
  using engine::Animate;
  using engine::Animation;
  using engine::Node;
  using engine::Rect;
  using engine::Scale9Sprite;
  using engine::Sprite;
  using engine::SpriteBatchNode;
  using engine::SpriteFrame;
  using engine::SpriteFrameCache;
  using engine::Texture2D;
  LuaBinding::openEngineModule(L);

  // The picture classes' own bindings may have declared the texture class in this state
  // already; textures are only handed out here.
  luaL_getmetatable(L, "engine.Texture2D");
  const bool texture_declared = !lua_isnil(L, -1);
  lua_settop(L, -2);
  if (!texture_declared) {
    // These three getters are also part of the fuller Texture2D table in
    // register_all_engine_texture; skipping the declaration when the type exists leaves that table
    // as it was.
    LuaClassBinder<Texture2D>(L, "engine", "Texture2D", "engine.Texture2D", "engine.Ref")
        .method("getPixelsWide", &Texture2D::getPixelsWide)
        .method("getPixelsHigh", &Texture2D::getPixelsHigh)
        .method("getContentSize", &Texture2D::getContentSize);
  }

  // The two forms of create differ in argument count: two for a plain rectangle, five when
  // rotation, offset and original size are given too.
  LuaClassBinder<SpriteFrame>(L, "engine", "SpriteFrame", "engine.SpriteFrame", "engine.Ref")
      .function(
          "create",
          [](Texture2D* t, const Rect& r) { return SpriteFrame::createWithTexture(t, r); },
          [](Texture2D* t, const Rect& r, bool rotated, const engine::Vec2& offset,
             const engine::Size& original) {
            return SpriteFrame::createWithTexture(t, r, rotated, offset, original);
          })
      .method("getTexture", &SpriteFrame::getTexture)
      .method("getRect", &SpriteFrame::getRect)
      .method("isRotated", &SpriteFrame::isRotated)
      .method("getOffset", &SpriteFrame::getOffset)
      .method("getOriginalSize", &SpriteFrame::getOriginalSize)
      .method("isMirrored", &SpriteFrame::isMirrored)
      .method("setMirrored", &SpriteFrame::setMirrored)
      .method("getSliceMode", &SpriteFrame::getSliceMode)
      .method("clone", &SpriteFrame::clone);

  // It has no base type and no create: scripts get the shared instance from getInstance, and
  // kNothing goes with their not owning it.
  LuaClassBinder<SpriteFrameCache>(L, "engine", "SpriteFrameCache", "engine.SpriteFrameCache", "",
                                   engine::LuaCollect::kNothing)
      .function("getInstance", &SpriteFrameCache::getInstance)
      .method("addSpriteFrame", &SpriteFrameCache::addSpriteFrame)
      .method("getSpriteFrameByName", &SpriteFrameCache::getSpriteFrameByName)
      .method("removeSpriteFrameByName", &SpriteFrameCache::removeSpriteFrameByName)
      .method("removeUnusedSpriteFrames", &SpriteFrameCache::removeUnusedSpriteFrames)
      .method("removeSpriteFrames", &SpriteFrameCache::removeSpriteFrames);

  LuaClassBinder<Node>::extendEngine(L, "engine", "engine.Node")
      .method("setGlobalZOrder", &Node::setGlobalZOrder)
      .method("getGlobalZOrder", &Node::getGlobalZOrder)
      .method("getActionByTag", &Node::getActionByTag)
      .method("stopActionByTag", &Node::stopActionByTag);

  // The raw entries carry their script signature as a hand-written string, so it must be changed
  // together with the function it describes.
  LuaClassBinder<Sprite>::extendEngine(L, "engine", "engine.Sprite")
      .function("createWithSpriteFrame", &Sprite::createWithSpriteFrame)
      .function("createWithSpriteFrameName", &Sprite::createWithSpriteFrameName)
      .raw("setSpriteFrame", lua_engine_Sprite_setSpriteFrame,
           "(frame: engine.SpriteFrame|string) -> boolean")
      .method("getSpriteFrame", &Sprite::getSpriteFrame)
      .method("getTexture", &Sprite::getTexture)
      .method("setFlippedY", &Sprite::setFlippedY)
      .method("isFlippedX", &Sprite::isFlippedX)
      .method("isFlippedY", &Sprite::isFlippedY)
      .raw("setBlendFunc", lua_engine_Sprite_setBlendFunc,
           "(src: integer, dst: integer) | (blend: {src: integer, dst: integer})")
      .method("getBlendFunc", [](Sprite* s) {
        // Two results in the order setBlendFunc takes them, so a:setBlendFunc(b:getBlendFunc())
        // copies a blend function through the two-number form.
        return std::make_tuple(s->getBlendFunc().src, s->getBlendFunc().dst);
      });

  LuaClassBinder<Scale9Sprite>(L, "engine", "Scale9Sprite", "engine.Scale9Sprite", "engine.Node")
      .function(
          "create", [] { return Scale9Sprite::create(); },
          [](const std::string& file, const Rect& insets) {
            return Scale9Sprite::create(file, insets);
          })
      .function("createWithSpriteFrame", &Scale9Sprite::createWithSpriteFrame)
      .method("initWithSpriteFrame", &Scale9Sprite::initWithSpriteFrame)
      .method("setCapInsets", &Scale9Sprite::setCapInsets)
      .method("getCapInsets", &Scale9Sprite::getCapInsets)
      .method("getOriginalSize", &Scale9Sprite::getOriginalSize)
      .method("getSpriteFrame", &Scale9Sprite::getSpriteFrame);

  LuaClassBinder<SpriteBatchNode>(L, "engine", "SpriteBatchNode", "engine.SpriteBatchNode",
                                  "engine.Node")
      .function("create", [](const std::string& file) { return SpriteBatchNode::create(file); })
      .method("getTexture", &SpriteBatchNode::getTexture);

  LuaClassBinder<Animation>(L, "engine", "Animation", "engine.Animation", "engine.Ref")
      .function("create", [] { return Animation::create(); })
      .raw("createWithSpriteFrames", lua_engine_Animation_createWithSpriteFrames,
           "(frames: engine.SpriteFrame[], delayPerUnit: number, loops?: integer) -> "
           "engine.Animation")
      .method("addSpriteFrame", &Animation::addSpriteFrame)
      .method("getFrameCount", [](Animation* a) { return a->getFrames().size(); })
      .method("getDuration", &Animation::getDuration)
      .method("getTotalDelayUnits", &Animation::getTotalDelayUnits)
      .method("setDelayPerUnit", &Animation::setDelayPerUnit)
      .method("getDelayPerUnit", &Animation::getDelayPerUnit)
      .method("setLoops", &Animation::setLoops)
      .method("getLoops", &Animation::getLoops)
      .method("setRestoreOriginalFrame", &Animation::setRestoreOriginalFrame)
      .method("getRestoreOriginalFrame", &Animation::getRestoreOriginalFrame)
      .method("getLoopType", &Animation::getLoopType)
      .method("isCustomTime", &Animation::isCustomTime)
      .method("clone", &Animation::clone);

  LuaClassBinder<Animate>(L, "engine", "Animate", "engine.Animate", "engine.ActionInterval")
      .function("create", &Animate::create)
      .method("getAnimation", &Animate::getAnimation);

  LuaClassBinder<engine::Director>::extendEngine(L, "engine", "engine.Director")
      .method("getDrawCalls", &engine::Director::getDrawCalls)
      .method("getDrawnVertices", &engine::Director::getDrawnVertices);

  // Closes the module opened at the top. Nothing in between returns early, so the pair stays
  // matched; keep it so when adding classes.
  LuaBinding::closeEngineModule(L);
  return 1;
}
