/*
 * Publishes timed actions to Lua by linking script class names to C++ functions, with small
 * lambdas adapting numbers that would not fit the C++ types. Spawn accepts a list or a variable
 * number of actions, so its create is a hand-written Lua function that type-checks them into a
 * vector first. The parents ActionInterval and Action come from the draw bindings, so
 * register_all_engine_draw has to run earlier; Node is only extended here.
 */
#include "engine/script/lua_engine_actions.h"

#include <algorithm>
#include <vector>

#include "engine/action/action_compose.h"
#include "engine/action/action_ease.h"
#include "engine/action/action_interval.h"
#include "engine/scene/node.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_class_binder.h"

using engine::LuaBinding;
using engine::LuaClassBinder;
using engine::luaOverload;

namespace {

engine::LuaClassCheck g_spawn_check("engine.Spawn");
engine::LuaClassCheck g_finite_check("engine.FiniteTimeAction");

// Negatives are raised to 0 and the rest capped at 255 before the narrowing cast: 300 gives 255,
// where a bare cast would wrap to 44.
std::uint8_t clampByte(int v) { return std::uint8_t(std::min(255, std::max(0, v))); }

// Spawn:create({a1, a2, ...}) or Spawn:create(a1, a2, ...); nil for an empty list.
int lua_engine_Spawn_create(lua_State* L) {
  const char* kBinding = "lua_engine_Spawn_create";
  LuaBinding::checkClassTable(L, g_spawn_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc < 1) return LuaBinding::wrongStaticArgs(L, "create", argc, 1, kBinding);
  return LuaBinding::protect(L, kBinding, [&] {
    std::vector<engine::FiniteTimeAction*> actions;
    engine::FiniteTimeAction* a = nullptr;
    // A single argument that is not a table takes the variadic path with n = 1. With two or more
    // arguments a table is not unpacked and faces the object check like any other value.
    const bool listed = argc == 1 && lua_istable(L, 2);
    const int n = listed ? static_cast<int>(lua_objlen(L, 2)) : argc;
    lua_checkstack(L, 2);
    for (int i = 1; i <= n; ++i) {
      if (listed) lua_rawgeti(L, 2, i);
      // A list element was just pushed and sits on top. Direct arguments follow the class table at
      // index 1, so three actions are read from indices 2 to 4.
      const int at = listed ? lua_gettop(L) : i + 1;
      const bool ok = engine::luaval_to_object(L, at, g_finite_check, &a, "create");
      // Pops the element pushed above. Doing so before the test of ok keeps the stack level on
      // both paths and stops it growing with the list's length.
      if (listed) lua_settop(L, -2);
      // One bad element abandons the whole call: the actions gathered so far are dropped and the
      // script gets no result, not even nil.
      if (!ok) return 0;
      actions.push_back(a);
    }
    // An empty table skips the loop and arrives here with an empty vector, whereas a call without
    // arguments was already turned away by the argc test.
    LuaBinding::pushRef(L, engine::Spawn::create(actions), "engine.Spawn");
    return 1;
  });
}

}  // namespace

int register_all_engine_actions(lua_State* L) {
  LuaBinding::openEngineModule(L);
  using namespace engine;

  LuaClassBinder<ScaleTo>(L, "engine", "ScaleTo", "engine.ScaleTo", "engine.ActionInterval")
      .function("create", luaOverload<float, float>(&ScaleTo::create),
                luaOverload<float, float, float>(&ScaleTo::create));
  LuaClassBinder<ScaleBy>(L, "engine", "ScaleBy", "engine.ScaleBy", "engine.ScaleTo")
      .function("create", luaOverload<float, float>(&ScaleBy::create),
                luaOverload<float, float, float>(&ScaleBy::create));
  LuaClassBinder<RotateTo>(L, "engine", "RotateTo", "engine.RotateTo", "engine.ActionInterval")
      .function("create", &RotateTo::create);
  LuaClassBinder<RotateBy>(L, "engine", "RotateBy", "engine.RotateBy", "engine.RotateTo")
      .function("create", &RotateBy::create);
  // Opacities and colour channels outside 0..255 are clamped rather than wrapped.
  LuaClassBinder<FadeTo>(L, "engine", "FadeTo", "engine.FadeTo", "engine.ActionInterval")
      .function("create", [](float d, int opacity) { return FadeTo::create(d, clampByte(opacity)); });
  LuaClassBinder<FadeIn>(L, "engine", "FadeIn", "engine.FadeIn", "engine.FadeTo")
      .function("create", &FadeIn::create);
  LuaClassBinder<FadeOut>(L, "engine", "FadeOut", "engine.FadeOut", "engine.FadeTo")
      .function("create", &FadeOut::create);
  LuaClassBinder<TintTo>(L, "engine", "TintTo", "engine.TintTo", "engine.ActionInterval")
      .function("create",
                [](float d, const Color3B& c) { return TintTo::create(d, c.r, c.g, c.b); },
                [](float d, int r, int g, int b) {
                  return TintTo::create(d, clampByte(r), clampByte(g), clampByte(b));
                });
  LuaClassBinder<TintBy>(L, "engine", "TintBy", "engine.TintBy", "engine.ActionInterval")
      .function("create", [](float d, int r, int g, int b) {
        // These are changes, not colours, so negatives must survive: -40 stays -40, while -300
        // becomes -255. clampByte would turn both into 0.
        auto channel = [](int v) { return short(std::min(255, std::max(-255, v))); };
        return TintBy::create(d, channel(r), channel(g), channel(b));
      });
  LuaClassBinder<Blink>(L, "engine", "Blink", "engine.Blink", "engine.ActionInterval")
      .function("create", &Blink::create);
  LuaClassBinder<Spawn>(L, "engine", "Spawn", "engine.Spawn", "engine.ActionInterval")
      .raw("create", lua_engine_Spawn_create, "(actions: FiniteTimeAction...) -> Spawn");
  LuaClassBinder<Repeat>(L, "engine", "Repeat", "engine.Repeat", "engine.ActionInterval")
      .function("create", [](FiniteTimeAction* a, int times) {
        // A bare cast would turn -1 into 4294967295 repeats, so negative counts are passed as 0,
        // which create answers with nil.
        return times > 0 ? Repeat::create(a, unsigned(times)) : Repeat::create(a, 0);
      })
      .method("getTimes", &Repeat::getTimes);
  // The parent is engine.Action, not ActionInterval, so a Speed is no FiniteTimeAction to scripts
  // and does not fit where Spawn:create or Sequence:create ask for one.
  LuaClassBinder<Speed>(L, "engine", "Speed", "engine.Speed", "engine.Action")
      .function("create", &Speed::create)
      .method("setSpeed", &Speed::setSpeed)
      .method("getSpeed", &Speed::getSpeed);
  LuaClassBinder<ActionEase>(L, "engine", "ActionEase", "engine.ActionEase",
                             "engine.ActionInterval")
      .method("getRate", &ActionEase::getRate);
  LuaClassBinder<EaseIn>(L, "engine", "EaseIn", "engine.EaseIn", "engine.ActionEase")
      .function("create", &EaseIn::create);
  LuaClassBinder<EaseOut>(L, "engine", "EaseOut", "engine.EaseOut", "engine.ActionEase")
      .function("create", &EaseOut::create);
  LuaClassBinder<EaseInOut>(L, "engine", "EaseInOut", "engine.EaseInOut", "engine.ActionEase")
      .function("create", &EaseInOut::create);

  LuaClassBinder<Node>::extendEngine(L, "engine", "engine.Node")
      .method("getActionByTag", &Node::getActionByTag);

  LuaBinding::closeEngineModule(L);
  return 1;
}
