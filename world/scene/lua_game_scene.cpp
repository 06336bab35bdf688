/*
 * Exposes the cameras and the game scene to Lua. Plain methods are bound directly, while
 * hand-written functions translate the vectors, matrices and rectangles that scripts see as
 * tables. Those functions share one pattern: check self, check the argument count, convert, then
 * call the object. A malformed table makes a setter return without touching the camera, so a
 * script never leaves it half changed. Registration opens the engine module, binds both classes
 * and closes the module again.
 */
#include "world/scene/lua_game_scene.h"

#include "engine/scene/node.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_class_binder.h"
#include "world/lua_world_values.h"
#include "world/scene/camera.h"
#include "world/scene/game_scene.h"

using engine::LuaBinding;
using engine::LuaClassBinder;
using world::Camera;
using world::GameScene;

namespace {

// The type names repeat those given to the binders in register_all_world_scene; the two places
// have to stay equal for self to be recognised.
engine::LuaClassCheck g_camera_check("engine.Camera");
engine::LuaClassCheck g_scene_check("engine.GameScene");

int lua_engine_Camera_getEye(lua_State* L) {
  const char* kBinding = "lua_engine_Camera_getEye";
  auto* cobj = LuaBinding::checkSelf<Camera>(L, g_camera_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 0) return LuaBinding::wrongMemberArgs(L, "getEye", argc, 0, kBinding);
  world::pushVec3(L, cobj->getEye());
  return 1;
}

// camera:setEye({x=, y=, z=}); a missing z keeps the eye's.
int lua_engine_Camera_setEye(lua_State* L) {
  const char* kBinding = "lua_engine_Camera_setEye";
  auto* cobj = LuaBinding::checkSelf<Camera>(L, g_camera_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 1) return LuaBinding::wrongMemberArgs(L, "setEye", argc, 1, kBinding);
  static const char* const kXY[] = {"x", "y"};
  static const char* const kZ[] = {"z"};
  float xy[2];
  // Self is at stack index 1, so the table is at 2. Both x and y are needed; if either cannot be
  // read, the call ends with the eye as it was.
  if (!world::numberFields(L, 2, kXY, 2, xy)) return 0;
  // Starting from a copy of the current eye is what makes z optional: with eye (1, 2, 900), a
  // table {x=5, y=6} gives (5, 6, 900).
  engine::Vec3 eye = cobj->getEye();
  eye.x = xy[0];
  eye.y = xy[1];
  world::numberFields(L, 2, kZ, 1, &eye.z);
  cobj->setEye(eye);
  return 0;
}

// camera:setViewMatrix({16 numbers, column by column}).
int lua_engine_Camera_setViewMatrix(lua_State* L) {
  const char* kBinding = "lua_engine_Camera_setViewMatrix";
  auto* cobj = LuaBinding::checkSelf<Camera>(L, g_camera_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 1) return LuaBinding::wrongMemberArgs(L, "setViewMatrix", argc, 1, kBinding);
  if (!lua_istable(L, 2)) return 0;
  // Filled locally and handed over only when complete, so a bad element found halfway leaves the
  // camera's view untouched.
  engine::Mat4 m;
  for (int i = 0; i < 16; ++i) {
    // Lua arrays count from 1, so element i + 1 fills m[i]; the translation is therefore in
    // elements 13, 14 and 15 of the script's table.
    lua_rawgeti(L, 2, i + 1);
    if (!lua_isnumber(L, -1)) {
      // The value read is popped on this early exit as well as in the normal path, keeping the
      // stack level.
      lua_pop(L, 1);
      return 0;
    }
    m.m[i] = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  cobj->setViewMatrix(m);
  return 0;
}

// Gives scripts the rectangle of the last drawn frame; a camera moved since then shows here only
// after the next visit.
int lua_engine_GameScene_GetVisibleWorldRect(lua_State* L) {
  const char* kBinding = "lua_engine_GameScene_GetVisibleWorldRect";
  auto* cobj = LuaBinding::checkSelf<GameScene>(L, g_scene_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 0) return LuaBinding::wrongMemberArgs(L, "GetVisibleWorldRect", argc, 0, kBinding);
  world::pushRect(L, cobj->GetVisibleWorldRect());
  return 1;
}

// Takes the eye as it is now, so a script that has just moved the camera gets the new area without
// waiting for a frame.
int lua_engine_GameScene_GetNewVisibleRect(lua_State* L) {
  const char* kBinding = "lua_engine_GameScene_GetNewVisibleRect";
  auto* cobj = LuaBinding::checkSelf<GameScene>(L, g_scene_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 0) return LuaBinding::wrongMemberArgs(L, "GetNewVisibleRect", argc, 0, kBinding);
  world::pushRect(L, cobj->GetNewVisibleRect());
  return 1;
}

// These three wrappers give each addChild overload a distinct function to bind. Scripts calling
// them reach the scene's refusal and its log line, not the plain behaviour inherited from the
// node.
void addChildRefused(GameScene* s, engine::Node* n) { s->addChild(n); }
void addChildRefusedZ(GameScene* s, engine::Node* n, int z) { s->addChild(n, z); }
void addChildRefusedZTag(GameScene* s, engine::Node* n, int z, int tag) { s->addChild(n, z, tag); }

}  // namespace

int register_all_world_scene(lua_State* L) {
  // Both class bindings are made between this call and closeEngineModule, so a further class
  // belongs between them too.
  LuaBinding::openEngineModule(L);
  // Entries bound with raw work on the Lua stack themselves and carry a text of their script
  // signature, which has to be changed together with the function.
  LuaClassBinder<Camera>(L, "engine", "Camera", "engine.Camera", "engine.Ref")
      .constructor()
      .method("restore", &Camera::restore)
      .method("init", &Camera::init)
      .raw("getEye", lua_engine_Camera_getEye, "() -> {x: number, y: number, z: number}")
      .raw("setEye", lua_engine_Camera_setEye, "(eye: {x: number, y: number, z: number})")
      .method("setEyeXY", &Camera::setEyeXY)
      .method("setOffset", &Camera::setOffset)
      .method("roll", &Camera::roll)
      .method("yaw", &Camera::yaw)
      .method("pitch", &Camera::pitch)
      .raw("setViewMatrix", lua_engine_Camera_setViewMatrix, "(m: number[16])")
      .method("isDirty", &Camera::isDirty)
      .method("setDirty", &Camera::setDirty)
      .method("getUpdateFlag", &Camera::getUpdateFlag)
      .method("setUpdateFlag", &Camera::setUpdateFlag)
      .method("getScale", &Camera::getScale)
      .method("setScale", &Camera::setScale);

  // Scripts can call init on a finished scene; its existing groups are kept. A function passed to
  // setPickHandler arrives as a handle that the scene then owns and releases when it is replaced.
  LuaClassBinder<GameScene>(L, "engine", "GameScene", "engine.GameScene", "engine.Scene")
      .function("new",
                [] {
                  // Unlike create, this path does not autorelease: the reference that came with
                  // new is handed over inside LuaNewRef.
                  auto* s = new GameScene;
                  s->init();
                  return engine::LuaNewRef<GameScene>{s};
                })
      .function("create", [] { return GameScene::create(); })
      .method("init", [](GameScene* s) { return s->init(); })
      .method("getCamera", &GameScene::getCamera)
      .method("getUICamera", &GameScene::getUICamera)
      .method("addToRenderGroup", &GameScene::addToRenderGroup)
      .method("addChild", addChildRefused, addChildRefusedZ, addChildRefusedZTag)
      .method("screenToWorld", &GameScene::screenToWorld)
      .method("worldToScreen", &GameScene::worldToScreen)
      .method("screenToUI", &GameScene::screenToUI)
      .method("uiToScreen", &GameScene::uiToScreen)
      .method("worldToUI", &GameScene::worldToUI)
      .method("uiToWorld", &GameScene::uiToWorld)
      .raw("GetVisibleWorldRect", lua_engine_GameScene_GetVisibleWorldRect,
           "() -> {x: number, y: number, width: number, height: number}")
      .raw("GetNewVisibleRect", lua_engine_GameScene_GetNewVisibleRect,
           "() -> {x: number, y: number, width: number, height: number}")
      .method("asyncIntersectQuery", &GameScene::asyncIntersectQuery)
      .method("pushIntersect", &GameScene::pushIntersect)
      .method("isInQuery", &GameScene::isInQuery)
      .method("isCullDirty", &GameScene::isCullDirty)
      .method("getQueryPoint", &GameScene::getQueryPoint)
      .method("preDraw", &GameScene::preDraw)
      .method("afterDraw", [](GameScene* s) { s->afterDraw(); })
      .method("setPickHandler",
              [](GameScene* s, engine::LuaFunctionArg f) { s->setPickHandler(f.handle); });
  LuaBinding::closeEngineModule(L);
  return 1;
}
