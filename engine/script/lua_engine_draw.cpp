// Generated-style bindings of the drawing nodes and the actions (see lua_engine_auto.cpp for
// the steps every member binding follows). Class tree as the scripts see it:
//
//   engine.Ref ── engine.Node ──┬── engine.Sprite ── engine.Label
//                               └── engine.LayerColor
//              └─ engine.Action ─┬─ engine.FiniteTimeAction ─┬─ engine.ActionInterval ─┬─ MoveBy ─ MoveTo
//                                │                           │                         ├─ DelayTime
//                                │                           │                         └─ Sequence
//                                │                           └─ engine.ActionInstant ── CallFunc
//                                └─ engine.RepeatForever
#include "engine/script/lua_engine_draw.h"

#include <memory>
#include <vector>

#include "engine/action/action.h"
#include "engine/scene/label.h"
#include "engine/scene/layer_color.h"
#include "engine/scene/node.h"
#include "engine/scene/sprite.h"
#include "engine/script/lua_binding.h"

using engine::LuaBinding;
using engine::LuaClassCheck;

namespace {

LuaClassCheck g_node_check("engine.Node");
LuaClassCheck g_sprite_check("engine.Sprite");
LuaClassCheck g_layer_color_check("engine.LayerColor");
LuaClassCheck g_label_check("engine.Label");
LuaClassCheck g_action_check("engine.Action");
LuaClassCheck g_finite_check("engine.FiniteTimeAction");
LuaClassCheck g_interval_check("engine.ActionInterval");
LuaClassCheck g_move_by_check("engine.MoveBy");
LuaClassCheck g_move_to_check("engine.MoveTo");
LuaClassCheck g_delay_check("engine.DelayTime");
LuaClassCheck g_call_func_check("engine.CallFunc");
LuaClassCheck g_sequence_check("engine.Sequence");
LuaClassCheck g_repeat_check("engine.RepeatForever");

// A script function held by a CallFunc and its clones. The state's generation is kept so that
// a handle outliving its state (the director's actions go after the script host) is dropped
// without touching the closed state.
class ScriptFunction {
 public:
  ScriptFunction(lua_State* L, int handle)
      : L_(L), handle_(handle), generation_(LuaBinding::stateGeneration()) {}
  ~ScriptFunction() {
    if (alive()) LuaBinding::releaseFunction(L_, handle_);
  }
  ScriptFunction(const ScriptFunction&) = delete;
  ScriptFunction& operator=(const ScriptFunction&) = delete;

  void call() const {
    if (alive()) LuaBinding::executeFunction(L_, handle_, 0);
  }

 private:
  bool alive() const { return generation_ == LuaBinding::stateGeneration(); }
  lua_State* L_;
  int handle_;
  unsigned generation_;
};

// Either (x, y) at `index`, index + 1, or one table {x = , y = } at `index`.
// OUT: out
bool pointArgs(lua_State* L, int index, int count, engine::Vec2* out, const char* function) {
  if (count == 2)
    return engine::luaval_to_float(L, index, &out->x, function) &&
           engine::luaval_to_float(L, index + 1, &out->y, function);
  return engine::luaval_to_vec2(L, index, out, function);
}

// ---- Node: drawing state and actions ----

int lua_engine_Node_setColor(lua_State* L) {
  const char* kBinding = "lua_engine_Node_setColor";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    engine::Color3B c;
    if (!engine::luaval_to_color3b(L, 2, &c, "setColor")) return 0;
    cobj->setColor(c);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "setColor", argc, 1, kBinding);
}

int lua_engine_Node_getColor(lua_State* L) {
  const char* kBinding = "lua_engine_Node_getColor";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    engine::color3b_to_luaval(L, cobj->getColor());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getColor", argc, 0, kBinding);
}

int lua_engine_Node_setOpacity(lua_State* L) {
  const char* kBinding = "lua_engine_Node_setOpacity";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    double opacity;
    if (!engine::luaval_to_number(L, 2, &opacity, "setOpacity")) return 0;
    // Clamped rather than wrapped: 256 is "fully opaque", not "transparent".
    if (!(opacity >= 0.0)) opacity = 0.0;
    if (opacity > 255.0) opacity = 255.0;
    cobj->setOpacity(static_cast<std::uint8_t>(opacity));
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "setOpacity", argc, 1, kBinding);
}

int lua_engine_Node_getOpacity(lua_State* L) {
  const char* kBinding = "lua_engine_Node_getOpacity";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushnumber(L, cobj->getOpacity());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getOpacity", argc, 0, kBinding);
}

int lua_engine_Node_setScale(lua_State* L) {
  const char* kBinding = "lua_engine_Node_setScale";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    float s;
    if (!engine::luaval_to_float(L, 2, &s, "setScale")) return 0;
    cobj->setScale(s);
    return 0;
  }
  if (argc == 2) {
    float sx, sy;
    if (!engine::luaval_to_float(L, 2, &sx, "setScale")) return 0;
    if (!engine::luaval_to_float(L, 3, &sy, "setScale")) return 0;
    cobj->setScale(sx, sy);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "setScale", argc, 1, kBinding);
}

int lua_engine_Node_getScale(lua_State* L) {
  const char* kBinding = "lua_engine_Node_getScale";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushnumber(L, cobj->getScale());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getScale", argc, 0, kBinding);
}

int lua_engine_Node_setRotation(lua_State* L) {
  const char* kBinding = "lua_engine_Node_setRotation";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    float degrees;
    if (!engine::luaval_to_float(L, 2, &degrees, "setRotation")) return 0;
    cobj->setRotation(degrees);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "setRotation", argc, 1, kBinding);
}

int lua_engine_Node_getRotation(lua_State* L) {
  const char* kBinding = "lua_engine_Node_getRotation";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushnumber(L, cobj->getRotation());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getRotation", argc, 0, kBinding);
}

int lua_engine_Node_setAnchorPoint(lua_State* L) {
  const char* kBinding = "lua_engine_Node_setAnchorPoint";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1 || argc == 2) {
    engine::Vec2 anchor;
    if (!pointArgs(L, 2, argc, &anchor, "setAnchorPoint")) return 0;
    cobj->setAnchorPoint(anchor);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "setAnchorPoint", argc, 1, kBinding);
}

int lua_engine_Node_getAnchorPoint(lua_State* L) {
  const char* kBinding = "lua_engine_Node_getAnchorPoint";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    engine::vec2_to_luaval(L, cobj->getAnchorPoint());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getAnchorPoint", argc, 0, kBinding);
}

int lua_engine_Node_setLocalZOrder(lua_State* L) {
  const char* kBinding = "lua_engine_Node_setLocalZOrder";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    int z;
    if (!engine::luaval_to_int32(L, 2, &z, "setLocalZOrder")) return 0;
    cobj->setLocalZOrder(z);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "setLocalZOrder", argc, 1, kBinding);
}

int lua_engine_Node_runAction(lua_State* L) {
  const char* kBinding = "lua_engine_Node_runAction";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    engine::Action* action = nullptr;
    if (!engine::luaval_to_object(L, 2, g_action_check, &action, "runAction")) return 0;
    // One action runs on one node at a time; the manager refuses the second start, and the
    // script gets nothing back to tell it so.
    if (action->getTarget()) return 0;
    LuaBinding::pushRef(L, cobj->runAction(action), "engine.Action");
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "runAction", argc, 1, kBinding);
}

int lua_engine_Node_stopAction(lua_State* L) {
  const char* kBinding = "lua_engine_Node_stopAction";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    engine::Action* action = nullptr;
    if (!engine::luaval_to_object(L, 2, g_action_check, &action, "stopAction")) return 0;
    cobj->stopAction(action);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "stopAction", argc, 1, kBinding);
}

int lua_engine_Node_stopAllActions(lua_State* L) {
  const char* kBinding = "lua_engine_Node_stopAllActions";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    cobj->stopAllActions();
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "stopAllActions", argc, 0, kBinding);
}

int lua_engine_Node_getNumberOfRunningActions(lua_State* L) {
  const char* kBinding = "lua_engine_Node_getNumberOfRunningActions";
  auto* cobj = LuaBinding::checkSelf<engine::Node>(L, g_node_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushnumber(L, static_cast<double>(cobj->getNumberOfRunningActions()));
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getNumberOfRunningActions", argc, 0, kBinding);
}

// ---- Sprite ----

int lua_engine_Sprite_create(lua_State* L) {
  const char* kBinding = "lua_engine_Sprite_create";
  LuaBinding::checkClassTable(L, g_sprite_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    LuaBinding::pushRef(L, engine::Sprite::create(), "engine.Sprite");
    return 1;
  }
  if (argc == 1) {
    std::string file;
    if (!engine::luaval_to_std_string(L, 2, &file, "create")) return 0;
    return LuaBinding::protect(L, kBinding, [&] {
      LuaBinding::pushRef(L, engine::Sprite::create(file), "engine.Sprite");
      return 1;
    });
  }
  return LuaBinding::wrongStaticArgs(L, "create", argc, 1, kBinding);
}

int lua_engine_Sprite_setFlippedX(lua_State* L) {
  const char* kBinding = "lua_engine_Sprite_setFlippedX";
  auto* cobj = LuaBinding::checkSelf<engine::Sprite>(L, g_sprite_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    bool flipped;
    if (!engine::luaval_to_boolean(L, 2, &flipped, "setFlippedX")) return 0;
    cobj->setFlippedX(flipped);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "setFlippedX", argc, 1, kBinding);
}

// ---- LayerColor ----

int lua_engine_LayerColor_create(lua_State* L) {
  const char* kBinding = "lua_engine_LayerColor_create";
  LuaBinding::checkClassTable(L, g_layer_color_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1 || argc == 3) {
    engine::Color4B color;
    if (!engine::luaval_to_color4b(L, 2, &color, "create")) return 0;
    if (argc == 1) {
      LuaBinding::pushRef(L, engine::LayerColor::create(color), "engine.LayerColor");
      return 1;
    }
    float w, h;
    if (!engine::luaval_to_float(L, 3, &w, "create")) return 0;
    if (!engine::luaval_to_float(L, 4, &h, "create")) return 0;
    LuaBinding::pushRef(L, engine::LayerColor::create(color, w, h), "engine.LayerColor");
    return 1;
  }
  return LuaBinding::wrongStaticArgs(L, "create", argc, 3, kBinding);
}

// ---- Label ----

// Label:create(text, font file, size [, alignment 0 left / 1 centre / 2 right]); nil when the
// font cannot be read.
int lua_engine_Label_create(lua_State* L) {
  const char* kBinding = "lua_engine_Label_create";
  LuaBinding::checkClassTable(L, g_label_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 3 || argc == 4) {
    std::string text, font;
    float size;
    int align = 0;
    if (!engine::luaval_to_std_string(L, 2, &text, "create")) return 0;
    if (!engine::luaval_to_std_string(L, 3, &font, "create")) return 0;
    if (!engine::luaval_to_float(L, 4, &size, "create")) return 0;
    if (argc == 4 && !engine::luaval_to_int32(L, 5, &align, "create")) return 0;
    if (align < 0 || align > 2) return 0;
    return LuaBinding::protect(L, kBinding, [&] {
      LuaBinding::pushRef(
          L,
          engine::Label::createWithTTF(text, font, size, static_cast<engine::TextAlignment>(align)),
          "engine.Label");
      return 1;
    });
  }
  return LuaBinding::wrongStaticArgs(L, "create", argc, 3, kBinding);
}

int lua_engine_Label_setString(lua_State* L) {
  const char* kBinding = "lua_engine_Label_setString";
  auto* cobj = LuaBinding::checkSelf<engine::Label>(L, g_label_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    std::string text;
    if (!engine::luaval_to_std_string(L, 2, &text, "setString")) return 0;
    return LuaBinding::protect(L, kBinding, [&] {
      lua_pushboolean(L, cobj->setString(text));
      return 1;
    });
  }
  return LuaBinding::wrongMemberArgs(L, "setString", argc, 1, kBinding);
}

int lua_engine_Label_getString(lua_State* L) {
  const char* kBinding = "lua_engine_Label_getString";
  auto* cobj = LuaBinding::checkSelf<engine::Label>(L, g_label_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    const std::string& text = cobj->getString();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getString", argc, 0, kBinding);
}

// ---- Action and its bases ----

int lua_engine_Action_isDone(lua_State* L) {
  const char* kBinding = "lua_engine_Action_isDone";
  auto* cobj = LuaBinding::checkSelf<engine::Action>(L, g_action_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushboolean(L, cobj->isDone());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "isDone", argc, 0, kBinding);
}

int lua_engine_Action_setTag(lua_State* L) {
  const char* kBinding = "lua_engine_Action_setTag";
  auto* cobj = LuaBinding::checkSelf<engine::Action>(L, g_action_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    int tag;
    if (!engine::luaval_to_int32(L, 2, &tag, "setTag")) return 0;
    cobj->setTag(tag);
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "setTag", argc, 1, kBinding);
}

int lua_engine_Action_getTag(lua_State* L) {
  const char* kBinding = "lua_engine_Action_getTag";
  auto* cobj = LuaBinding::checkSelf<engine::Action>(L, g_action_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushnumber(L, cobj->getTag());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getTag", argc, 0, kBinding);
}

int lua_engine_Action_clone(lua_State* L) {
  const char* kBinding = "lua_engine_Action_clone";
  auto* cobj = LuaBinding::checkSelf<engine::Action>(L, g_action_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    LuaBinding::pushRef(L, cobj->clone(), "engine.Action");
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "clone", argc, 0, kBinding);
}

int lua_engine_Action_reverse(lua_State* L) {
  const char* kBinding = "lua_engine_Action_reverse";
  auto* cobj = LuaBinding::checkSelf<engine::Action>(L, g_action_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    LuaBinding::pushRef(L, cobj->reverse(), "engine.Action");
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "reverse", argc, 0, kBinding);
}

int lua_engine_FiniteTimeAction_getDuration(lua_State* L) {
  const char* kBinding = "lua_engine_FiniteTimeAction_getDuration";
  auto* cobj = LuaBinding::checkSelf<engine::FiniteTimeAction>(L, g_finite_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    lua_pushnumber(L, cobj->getDuration());
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "getDuration", argc, 0, kBinding);
}

// ---- the actions ----

// MoveBy:create(seconds, dx, dy) or (seconds, {x = , y = }); MoveTo the same with a position.
template <class A>
int createMove(lua_State* L, LuaClassCheck& check, const char* binding, const char* type_name) {
  LuaBinding::checkClassTable(L, check, binding);
  int argc = LuaBinding::argCount(L);
  if (argc == 2 || argc == 3) {
    float seconds;
    engine::Vec2 v;
    if (!engine::luaval_to_float(L, 2, &seconds, "create")) return 0;
    if (!pointArgs(L, 3, argc - 1, &v, "create")) return 0;
    LuaBinding::pushRef(L, A::create(seconds, v), type_name);
    return 1;
  }
  return LuaBinding::wrongStaticArgs(L, "create", argc, 3, binding);
}

int lua_engine_MoveBy_create(lua_State* L) {
  return createMove<engine::MoveBy>(L, g_move_by_check, "lua_engine_MoveBy_create",
                                    "engine.MoveBy");
}

int lua_engine_MoveTo_create(lua_State* L) {
  return createMove<engine::MoveTo>(L, g_move_to_check, "lua_engine_MoveTo_create",
                                    "engine.MoveTo");
}

int lua_engine_DelayTime_create(lua_State* L) {
  const char* kBinding = "lua_engine_DelayTime_create";
  LuaBinding::checkClassTable(L, g_delay_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    float seconds;
    if (!engine::luaval_to_float(L, 2, &seconds, "create")) return 0;
    LuaBinding::pushRef(L, engine::DelayTime::create(seconds), "engine.DelayTime");
    return 1;
  }
  return LuaBinding::wrongStaticArgs(L, "create", argc, 1, kBinding);
}

int lua_engine_CallFunc_create(lua_State* L) {
  const char* kBinding = "lua_engine_CallFunc_create";
  LuaBinding::checkClassTable(L, g_call_func_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    if (!lua_isfunction(L, 2)) return 0;
    return LuaBinding::protect(L, kBinding, [&] {
      int handle = 0;
      engine::luaval_to_function(L, 2, &handle, "create");
      // Owned from here on: a failing make_shared still releases the handle.
      std::unique_ptr<ScriptFunction> owner(new ScriptFunction(L, handle));
      std::shared_ptr<ScriptFunction> fn(std::move(owner));
      LuaBinding::pushRef(L, engine::CallFunc::create([fn] { fn->call(); }), "engine.CallFunc");
      return 1;
    });
  }
  return LuaBinding::wrongStaticArgs(L, "create", argc, 1, kBinding);
}

// Sequence:create({a1, a2, ...}) or Sequence:create(a1, a2, ...); nil for an empty list.
int lua_engine_Sequence_create(lua_State* L) {
  const char* kBinding = "lua_engine_Sequence_create";
  LuaBinding::checkClassTable(L, g_sequence_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc < 1) return LuaBinding::wrongStaticArgs(L, "create", argc, 1, kBinding);
  return LuaBinding::protect(L, kBinding, [&] {
    std::vector<engine::FiniteTimeAction*> actions;
    engine::FiniteTimeAction* a = nullptr;
    if (argc == 1 && lua_istable(L, 2)) {
      int n = static_cast<int>(lua_objlen(L, 2));
      lua_checkstack(L, 2);
      for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, 2, i);
        bool ok = engine::luaval_to_object(L, lua_gettop(L), g_finite_check, &a, "create");
        lua_settop(L, -2);
        if (!ok) return 0;
        actions.push_back(a);
      }
    } else {
      for (int i = 2; i <= argc + 1; ++i) {
        if (!engine::luaval_to_object(L, i, g_finite_check, &a, "create")) return 0;
        actions.push_back(a);
      }
    }
    LuaBinding::pushRef(L, engine::Sequence::create(actions), "engine.Sequence");
    return 1;
  });
}

int lua_engine_RepeatForever_create(lua_State* L) {
  const char* kBinding = "lua_engine_RepeatForever_create";
  LuaBinding::checkClassTable(L, g_repeat_check, kBinding);
  int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    engine::ActionInterval* inner = nullptr;
    if (!engine::luaval_to_object(L, 2, g_interval_check, &inner, "create")) return 0;
    LuaBinding::pushRef(L, engine::RepeatForever::create(inner), "engine.RepeatForever");
    return 1;
  }
  return LuaBinding::wrongStaticArgs(L, "create", argc, 1, kBinding);
}

}  // namespace

int register_all_engine_draw(lua_State* L) {
  LuaBinding::openEngineModule(L);

  LuaBinding::beginClass(L, "Node");
  LuaBinding::addFunction(L, "setColor", lua_engine_Node_setColor);
  LuaBinding::addFunction(L, "getColor", lua_engine_Node_getColor);
  LuaBinding::addFunction(L, "setOpacity", lua_engine_Node_setOpacity);
  LuaBinding::addFunction(L, "getOpacity", lua_engine_Node_getOpacity);
  LuaBinding::addFunction(L, "setScale", lua_engine_Node_setScale);
  LuaBinding::addFunction(L, "getScale", lua_engine_Node_getScale);
  LuaBinding::addFunction(L, "setRotation", lua_engine_Node_setRotation);
  LuaBinding::addFunction(L, "getRotation", lua_engine_Node_getRotation);
  LuaBinding::addFunction(L, "setAnchorPoint", lua_engine_Node_setAnchorPoint);
  LuaBinding::addFunction(L, "getAnchorPoint", lua_engine_Node_getAnchorPoint);
  LuaBinding::addFunction(L, "setLocalZOrder", lua_engine_Node_setLocalZOrder);
  LuaBinding::addFunction(L, "runAction", lua_engine_Node_runAction);
  LuaBinding::addFunction(L, "stopAction", lua_engine_Node_stopAction);
  LuaBinding::addFunction(L, "stopAllActions", lua_engine_Node_stopAllActions);
  LuaBinding::addFunction(L, "getNumberOfRunningActions",
                          lua_engine_Node_getNumberOfRunningActions);
  LuaBinding::endClass(L);

  LuaBinding::registerClass<engine::Sprite>(L, "Sprite", "engine.Sprite", "engine.Node");
  LuaBinding::beginClass(L, "Sprite");
  LuaBinding::addFunction(L, "create", lua_engine_Sprite_create);
  LuaBinding::addFunction(L, "setFlippedX", lua_engine_Sprite_setFlippedX);
  LuaBinding::endClass(L);

  LuaBinding::registerClass<engine::LayerColor>(L, "LayerColor", "engine.LayerColor",
                                                "engine.Node");
  LuaBinding::beginClass(L, "LayerColor");
  LuaBinding::addFunction(L, "create", lua_engine_LayerColor_create);
  LuaBinding::endClass(L);

  LuaBinding::registerClass<engine::Label>(L, "Label", "engine.Label", "engine.Sprite");
  LuaBinding::beginClass(L, "Label");
  LuaBinding::addFunction(L, "create", lua_engine_Label_create);
  LuaBinding::addFunction(L, "setString", lua_engine_Label_setString);
  LuaBinding::addFunction(L, "getString", lua_engine_Label_getString);
  LuaBinding::endClass(L);

  LuaBinding::registerClass<engine::Action>(L, "Action", "engine.Action", "engine.Ref");
  LuaBinding::beginClass(L, "Action");
  LuaBinding::addFunction(L, "isDone", lua_engine_Action_isDone);
  LuaBinding::addFunction(L, "setTag", lua_engine_Action_setTag);
  LuaBinding::addFunction(L, "getTag", lua_engine_Action_getTag);
  LuaBinding::addFunction(L, "clone", lua_engine_Action_clone);
  LuaBinding::addFunction(L, "reverse", lua_engine_Action_reverse);
  LuaBinding::endClass(L);

  LuaBinding::registerClass<engine::FiniteTimeAction>(L, "FiniteTimeAction",
                                                      "engine.FiniteTimeAction", "engine.Action");
  LuaBinding::beginClass(L, "FiniteTimeAction");
  LuaBinding::addFunction(L, "getDuration", lua_engine_FiniteTimeAction_getDuration);
  LuaBinding::endClass(L);
  LuaBinding::registerClass<engine::ActionInterval>(L, "ActionInterval", "engine.ActionInterval",
                                                    "engine.FiniteTimeAction");
  LuaBinding::registerClass<engine::ActionInstant>(L, "ActionInstant", "engine.ActionInstant",
                                                   "engine.FiniteTimeAction");

  LuaBinding::registerClass<engine::MoveBy>(L, "MoveBy", "engine.MoveBy", "engine.ActionInterval");
  LuaBinding::beginClass(L, "MoveBy");
  LuaBinding::addFunction(L, "create", lua_engine_MoveBy_create);
  LuaBinding::endClass(L);
  LuaBinding::registerClass<engine::MoveTo>(L, "MoveTo", "engine.MoveTo", "engine.MoveBy");
  LuaBinding::beginClass(L, "MoveTo");
  LuaBinding::addFunction(L, "create", lua_engine_MoveTo_create);
  LuaBinding::endClass(L);
  LuaBinding::registerClass<engine::DelayTime>(L, "DelayTime", "engine.DelayTime",
                                               "engine.ActionInterval");
  LuaBinding::beginClass(L, "DelayTime");
  LuaBinding::addFunction(L, "create", lua_engine_DelayTime_create);
  LuaBinding::endClass(L);
  LuaBinding::registerClass<engine::Sequence>(L, "Sequence", "engine.Sequence",
                                              "engine.ActionInterval");
  LuaBinding::beginClass(L, "Sequence");
  LuaBinding::addFunction(L, "create", lua_engine_Sequence_create);
  LuaBinding::endClass(L);
  LuaBinding::registerClass<engine::CallFunc>(L, "CallFunc", "engine.CallFunc",
                                              "engine.ActionInstant");
  LuaBinding::beginClass(L, "CallFunc");
  LuaBinding::addFunction(L, "create", lua_engine_CallFunc_create);
  LuaBinding::endClass(L);
  LuaBinding::registerClass<engine::RepeatForever>(L, "RepeatForever", "engine.RepeatForever",
                                                   "engine.Action");
  LuaBinding::beginClass(L, "RepeatForever");
  LuaBinding::addFunction(L, "create", lua_engine_RepeatForever_create);
  LuaBinding::endClass(L);

  LuaBinding::closeEngineModule(L);
  return 1;
}
