/*
 * Registers the csprite classes with Lua under the "engine" module. Most entries are small lambdas
 * that turn script strings into the C strings the classes take. Where the arguments vary in number
 * or include tables, a raw function reads the Lua stack itself. In those functions slot 1 holds
 * the class table or the object and argCount() leaves it out, so argument k sits in slot k + 1. A
 * raw function returns the number of results it pushed, and 0 gives the script no value.
 */
#include "csprite/lua_csprite.h"

#include <string>
#include <vector>

#include "csprite/poly_sprite_ui.h"
#include "csprite/res_csprite.h"
#include "csprite/res_sprite_animate.h"
#include "csprite/scale9_sprite_ui.h"
#include "csprite/sprite_ui.h"
#include "engine/base/log.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/scene/animation.h"
#include "engine/script/lua_class_binder.h"

using csprite::PolySpriteUI;
using csprite::ResCsprite;
using csprite::ResSpriteAnimate;
using csprite::Scale9SpriteUI;
using csprite::SpriteUI;
using engine::LuaBinding;
using engine::LuaClassBinder;
using engine::LuaFunctionArg;

namespace {

// The raw functions check slot 1 against these. The names have to match the type names given to
// the binders in register_all_csprite().
engine::LuaClassCheck g_sprite_ui_check("engine.SpriteUI");
engine::LuaClassCheck g_poly_check("engine.PolySpriteUI");
engine::LuaClassCheck g_animate_check("engine.ResSpriteAnimate");

// SpriteUI:createWithResCSpriteLoaderNotify(resPath, imageName, fn) -> SpriteUI
// [-0, +1, v] A wrong count is only logged.
int lua_engine_SpriteUI_createWithResCSpriteLoaderNotify(lua_State* L) {
  const char* kBinding = "lua_engine_SpriteUI_createWithResCSpriteLoaderNotify";
  LuaBinding::checkClassTable(L, g_sprite_ui_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 3) {
    engine::log(
        "'createWithResCSpriteLoaderNotify' function of SpriteUI has wrong number of "
        "arguments: %d, was expecting %d\n",
        argc, 3);
    return 0;
  }
  std::string res, image;
  // The type of slot 4 is tested before the function is referenced, so a call with bad arguments
  // leaves no reference behind.
  if (!engine::luaval_to_std_string(L, 2, &res, kBinding) ||
      !engine::luaval_to_std_string(L, 3, &image, kBinding) || lua_type(L, 4) != LUA_TFUNCTION) {
    return 0;
  }
  // The integer handle stands for the script function from here on and is passed to the loader.
  const int handle = LuaBinding::referenceFunction(L, 4);
  SpriteUI* sprite = SpriteUI::createWithResCSpriteLoader(res.c_str(), image.c_str(), handle);
  LuaBinding::pushRef(L, sprite, "engine.SpriteUI");
  return 1;
}

// Reads `n` numbers of the table at `index` (1-based entries). OUT: out
bool readNumbers(lua_State* L, int index, int n, std::vector<double>* out) {
  // lua_rawgeti needs a real table, so that is tested first. With n = 0 the result is an empty
  // vector and true.
  if (!lua_istable(L, index) || n < 0) return false;
  out->resize(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    lua_rawgeti(L, index, i + 1);
    // lua_isnumber also accepts strings that convert, such as "1.5".
    const bool ok = lua_isnumber(L, -1) != 0;
    (*out)[std::size_t(i)] = lua_tonumber(L, -1);
    // Popped before the test so that the stack is level on the failing path too. On false, `out`
    // can hold the entries read so far.
    lua_pop(L, 1);
    if (!ok) return false;
  }
  return true;
}

// PolySpriteUI:create(resPath, p1, p2, p3, p4) or
// PolySpriteUI:create(resPath, {u1, v1, u2, v2, ...}, count, {i1, i2, i3, ...}) -> PolySpriteUI
// [-0, +1, v]
int lua_engine_PolySpriteUI_create(lua_State* L) {
  // The argument count picks the form: 5 is a path and four points, 4 is a path, a coordinate
  // table, a point count and an index table.
  const char* kBinding = "lua_engine_PolySpriteUI_create";
  LuaBinding::checkClassTable(L, g_poly_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  std::string res;
  if (argc == 5) {
    engine::Vec2 p[4];
    if (!engine::luaval_to_std_string(L, 2, &res, kBinding)) return 0;
    // The points are in slots 3 to 6, after the path in slot 2.
    for (int i = 0; i < 4; ++i)
      if (!engine::luaval_to_vec2(L, 3 + i, &p[i], kBinding)) return 0;
    LuaBinding::pushRef(L, PolySpriteUI::create(res.c_str(), p[0], p[1], p[2], p[3]),
                        "engine.PolySpriteUI");
    return 1;
  }
  if (argc == 4) {
    int count = 0;
    // The count in slot 4 is read before the tables because it sets how many entries are taken
    // from each. The lower limit of 3 keeps count - 2 positive, the upper one keeps the products
    // below small.
    if (!engine::luaval_to_std_string(L, 2, &res, kBinding) ||
        !engine::luaval_to_int32(L, 4, &count, kBinding) || count < 3 || count > 65535) {
      return 0;
    }
    std::vector<double> coords, indices;
    // Two coordinates per point, and three indices for each of the count - 2 triangles that a
    // polygon splits into. With count = 4 that is 8 coordinates and 6 indices. Further entries in
    // the tables are ignored.
    if (!readNumbers(L, 3, 2 * count, &coords) || !readNumbers(L, 5, 3 * (count - 2), &indices))
      return 0;
    // Lua numbers arrive as doubles and are narrowed here, so an index with a fraction loses it:
    // 2.7 becomes 2.
    std::vector<float> c(coords.begin(), coords.end());
    std::vector<int> idx(indices.begin(), indices.end());
    LuaBinding::pushRef(L, PolySpriteUI::create(res.c_str(), c.data(), count, idx.data()),
                        "engine.PolySpriteUI");
    return 1;
  }
  // The message names 5 as the expected count although 4 is accepted as well.
  return LuaBinding::wrongStaticArgs(L, "create", argc, 5, kBinding);
}

// animate:setTrigger(fn, index, ...): accepted; playback does not use it. [-0, +0, v]
int lua_engine_ResSpriteAnimate_setTrigger(lua_State* L) {
  const char* kBinding = "lua_engine_ResSpriteAnimate_setTrigger";
  auto* cobj = LuaBinding::checkSelfManual<ResSpriteAnimate>(L, g_animate_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  // Only the function is required; with no frame numbers the list passed on is empty.
  if (argc < 1 || lua_type(L, 2) != LUA_TFUNCTION) {
    return LuaBinding::wrongMemberArgs(L, "setTrigger", argc, 2, kBinding);
  }
  std::vector<int> frames;
  // Frame numbers start in slot 3 and the last argument is in slot argc + 1: with argc = 3 they
  // are in slots 3 and 4.
  for (int i = 3; i <= argc + 1; ++i) {
    int v = 0;
    // A value that does not convert is left out and the rest are still taken.
    if (engine::luaval_to_int32(L, i, &v, kBinding)) frames.push_back(v);
  }
  // The reference is taken last, once the other arguments have been read.
  cobj->setTrigger(LuaBinding::referenceFunction(L, 2), frames);
  return 0;
}

}  // namespace

// All binders run between openEngineModule() and closeEngineModule(). A new class belongs between
// the two as well.
int register_all_csprite(lua_State* L) {
  LuaBinding::openEngineModule(L);

  // Unlike the classes below, this one has no constructor and no base name, and asks for kNothing
  // on collection. GetName() is turned into a std::string before it goes to the script.
  LuaClassBinder<ResCsprite>(L, "engine", "ResCsprite", "engine.ResCsprite", "",
                             engine::LuaCollect::kNothing)
      .method("GetName", [](ResCsprite* r) { return std::string(r->GetName()); })
      .method("GetState", &ResCsprite::GetState)
      .method("GetSortPoint", [](ResCsprite* r) { return r->GetSortPoint(); })
      .method("GetFirstAnimation", &ResCsprite::GetFirstAnimation)
      .method("GetAnimationByName", &ResCsprite::GetAnimationByName);

  // setSpeedUp is a second name for setSpeedUpRatio. setAnimEndFuncId takes a script function and
  // passes on its handle, while getAnimEndFuncId is bound straight to the C++ getter. setResource
  // leaves the second C++ argument null.
  LuaClassBinder<ResSpriteAnimate>(L, "engine", "ResSpriteAnimate", "engine.ResSpriteAnimate",
                                   "engine.ActionInterval")
      .constructor()
      .method("startWithTarget", &ResSpriteAnimate::startWithTarget)
      .method("getCustomCycleTime", &ResSpriteAnimate::getCustomCycleTime)
      .method("setCustomCycleTime", &ResSpriteAnimate::setCustomCycleTime)
      .method("getSpeedUpRatio", &ResSpriteAnimate::getSpeedUpRatio)
      .method("setSpeedUpRatio", &ResSpriteAnimate::setSpeedUpRatio)
      .method("setSpeedUp", &ResSpriteAnimate::setSpeedUpRatio)
      .method("reverse", [](ResSpriteAnimate* a) { return a->reverse(); })
      .method("setResource", [](ResSpriteAnimate* a, ResCsprite* r) { a->setResource(r, nullptr); })
      .method("getCurrentAnimation", &ResSpriteAnimate::getCurrentAnimation)
      .method("clone", [](ResSpriteAnimate* a) { return a->clone(); })
      .method("getResName", &ResSpriteAnimate::getResName)
      .method("useExternIndex", &ResSpriteAnimate::useExternIndex)
      .method("getAnimEndFuncId", &ResSpriteAnimate::getAnimEndFuncId)
      .method("init", [](ResSpriteAnimate* a, const std::string& res,
                         const std::string& anim) { return a->init(res.c_str(), anim.c_str()); })
      .method("setGhostingEffect", &ResSpriteAnimate::setGhostingEffect)
      .method("changeAnimation", [](ResSpriteAnimate* a,
                                    const std::string& n) { return a->changeAnimation(n.c_str()); })
      .method("isDone", [](ResSpriteAnimate* a) { return a->isDone(); })
      .method("getAnimName", [](ResSpriteAnimate* a) { return std::string(a->getAnimName()); })
      .function("create",
                [](const std::string& res, const std::string& anim) {
                  // The C strings last only for the call, as they belong to the lambda's
                  // parameters. The same holds for each c_str() below.
                  return ResSpriteAnimate::create(res.c_str(), anim.c_str());
                })
      // The hand-written form: a script function instead of a handle.
      .method("setAnimEndFuncId",
              [](ResSpriteAnimate* a, LuaFunctionArg fn) { a->setAnimEndFuncId(fn.handle); })
      .handWritten()
      .raw("setTrigger", lua_engine_ResSpriteAnimate_setTrigger,
           "(fn: function, frame: integer, ...)");

  // The entries after handWritten() read the Lua stack themselves.
  LuaClassBinder<SpriteUI>(L, "engine", "SpriteUI", "engine.SpriteUI", "engine.Sprite")
      .constructor()
      .method("setResFile",
              [](SpriteUI* s, const std::string& n) { return s->setResFile(n.c_str()); })
      .method("setResCsprite",
              [](SpriteUI* s, const std::string& n, const std::string& image) {
                return s->setResCsprite(n.c_str(), image.c_str());
              })
      .method("OnTextureFinish", &SpriteUI::OnTextureFinish)
      .method("setImageName", [](SpriteUI* s, const std::string& n) { s->setImageName(n.c_str()); })
      .method("getImageName", [](SpriteUI* s) { return std::string(s->getImageName()); })
      .method("getResName", [](SpriteUI* s) { return s->getResName(); })
      .method("useResAnchor", [](SpriteUI* s, bool use) { s->useResAnchor(use); })
      .function("createWithFile",
                [](const std::string& n) { return SpriteUI::createWithFile(n.c_str()); })
      .function("createWithData",
                [](engine::Data* d, const std::string& n) {
                  return SpriteUI::createWithData(d, n.c_str());
                })
      .function("create", [] { return SpriteUI::create(); })
      .function("createWithSpriteFrame", &SpriteUI::createWithSpriteFrame)
      .function(
          "createWithResCSpriteLoader",
          [](const std::string& n, const std::string& image) {
            // Two lambdas under one name give the script two forms. Without a function the handle
            // is 0.
            return SpriteUI::createWithResCSpriteLoader(n.c_str(), image.c_str(), 0);
          },
          [](const std::string& n, const std::string& image, LuaFunctionArg fn) {
            return SpriteUI::createWithResCSpriteLoader(n.c_str(), image.c_str(), fn.handle);
          })
      .handWritten()
      .raw("createWithResCSpriteLoaderNotify", lua_engine_SpriteUI_createWithResCSpriteLoaderNotify,
           "(resPath: string, imageName: string, fn: function) -> engine.SpriteUI");

  // Names the class registered just above as its base. `create` is raw because one of its forms
  // takes tables; the string beside it spells out both forms.
  LuaClassBinder<PolySpriteUI>(L, "engine", "PolySpriteUI", "engine.PolySpriteUI",
                               "engine.SpriteUI")
      .constructor()
      .raw("create", lua_engine_PolySpriteUI_create,
           "(resPath: string, p1: engine.Vec2, p2: engine.Vec2, p3: engine.Vec2, p4: "
           "engine.Vec2) | (resPath: string, coords: number[], count: integer, indices: "
           "integer[]) -> engine.PolySpriteUI");

  // The base is engine.Scale9Sprite, not engine.SpriteUI, so the resource functions are bound
  // again here instead of being inherited.
  LuaClassBinder<Scale9SpriteUI>(L, "engine", "Scale9SpriteUI", "engine.Scale9SpriteUI",
                                 "engine.Scale9Sprite")
      .constructor()
      .function("create", [] { return Scale9SpriteUI::create(); })
      .function("createWithFile",
                [](const std::string& n) { return Scale9SpriteUI::createWithFile(n.c_str()); })
      .function("createWithSpriteFrame", &Scale9SpriteUI::createWithSpriteFrame)
      .function("createWithResCSpriteLoader",
                [](const std::string& n, const std::string& image) {
                  // Takes no script function, unlike the SpriteUI loader of the same name.
                  return Scale9SpriteUI::createWithResCSpriteLoader(n.c_str(), image.c_str());
                })
      .method("setResCsprite",
              [](Scale9SpriteUI* s, const std::string& n, const std::string& i) {
                return s->setResCsprite(n.c_str(), i.c_str());
              })
      .method("setResFile",
              [](Scale9SpriteUI* s, const std::string& n) { return s->setResFile(n.c_str()); });

  LuaBinding::closeEngineModule(L);
  return 1;
}
