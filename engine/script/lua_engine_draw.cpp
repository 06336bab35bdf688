// Bindings of the drawing nodes and the actions, one entry per script function (see
// engine/script/lua_class_binder.h for the steps every entry follows). Class tree as the
// scripts see it:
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
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/action/action.h"
#include "engine/scene/label.h"
#include "engine/scene/layer_color.h"
#include "engine/scene/node.h"
#include "engine/scene/sprite.h"
#include "engine/script/lua_binding.h"

using engine::LuaBinding;
using engine::LuaClassBinder;
using engine::LuaClassCheck;
using engine::luaOverload;

namespace {

LuaClassCheck g_finite_check("engine.FiniteTimeAction");
LuaClassCheck g_sequence_check("engine.Sequence");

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

// ---- Sequence: a list or any number of actions, which no entry can say ----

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

}  // namespace

namespace {

using engine::Action;
using engine::Label;
using engine::Node;
using engine::Vec2;

// Node:runAction refuses an action that already runs somewhere: one action runs on one node
// at a time, the manager would refuse the second start, and the script gets nothing back.
std::optional<Action*> runActionOnce(Node* n, Action* action) {
  if (action->getTarget()) return std::nullopt;
  return n->runAction(action);
}

// Clamped rather than wrapped: 256 is "fully opaque", not "transparent".
void setOpacityClamped(Node* n, double opacity) {
  if (!(opacity >= 0.0)) opacity = 0.0;
  if (opacity > 255.0) opacity = 255.0;
  n->setOpacity(static_cast<std::uint8_t>(opacity));
}

// Label:create(text, font file, size [, alignment 0 left / 1 centre / 2 right]); nil when the
// font cannot be read, nothing for another alignment.
std::optional<Label*> createLabel(const std::string& text, const std::string& font, float size,
                                  int align) {
  if (align < 0 || align > 2) return std::nullopt;
  return Label::createWithTTF(text, font, size, static_cast<engine::TextAlignment>(align));
}

void bindNodeDrawing(lua_State* L) {
  auto node = LuaClassBinder<Node>::extendEngine(L, "engine", "engine.Node");
  node.method("setColor", &Node::setColor)
      .method("getColor", &Node::getColor)
      .method("setOpacity", setOpacityClamped)
      .method("getOpacity", &Node::getOpacity)
      .method("setScale", luaOverload<float>(&Node::setScale),
              luaOverload<float, float>(&Node::setScale))
      .method("getScale", &Node::getScale)
      .method("setRotation", &Node::setRotation)
      .method("getRotation", &Node::getRotation)
      .method("setAnchorPoint", &Node::setAnchorPoint,
              [](Node* n, float x, float y) { n->setAnchorPoint(Vec2(x, y)); })
      .method("getAnchorPoint", &Node::getAnchorPoint)
      .method("setLocalZOrder", &Node::setLocalZOrder)
      .method("runAction", runActionOnce)
      .method("stopAction", &Node::stopAction)
      .method("stopAllActions", &Node::stopAllActions)
      .method("getNumberOfRunningActions", &Node::getNumberOfRunningActions);
}

void bindNodes(lua_State* L) {
  LuaClassBinder<engine::Sprite>(L, "engine", "Sprite", "engine.Sprite", "engine.Node")
      .function("create", luaOverload<const std::string&>(&engine::Sprite::create),
                luaOverload<>(&engine::Sprite::create))
      .method("setFlippedX", &engine::Sprite::setFlippedX);
  LuaClassBinder<engine::LayerColor>(L, "engine", "LayerColor", "engine.LayerColor", "engine.Node")
      .function("create",
                luaOverload<const engine::Color4B&, float, float>(&engine::LayerColor::create),
                luaOverload<const engine::Color4B&>(&engine::LayerColor::create));
  LuaClassBinder<Label>(L, "engine", "Label", "engine.Label", "engine.Sprite")
      .function(
          "create",
          [](const std::string& text, const std::string& font, float size) {
            return createLabel(text, font, size, 0);
          },
          createLabel)
      .method("setString", &Label::setString)
      .method("getString", &Label::getString);
}

// MoveBy:create(seconds, dx, dy) or (seconds, {x = , y = }); MoveTo the same with a position.
template <class A>
void bindMove(lua_State* L, const char* script_name, const char* type_name) {
  LuaClassBinder<A>(
      L, "engine", script_name, type_name,
      std::is_same<A, engine::MoveTo>::value ? "engine.MoveBy" : "engine.ActionInterval")
      .function(
          "create", [](float seconds, float x, float y) { return A::create(seconds, Vec2(x, y)); },
          &A::create);
}

void bindActions(lua_State* L) {
  LuaClassBinder<Action>(L, "engine", "Action", "engine.Action", "engine.Ref")
      .method("isDone", &Action::isDone)
      .method("setTag", &Action::setTag)
      .method("getTag", &Action::getTag)
      .method("clone", &Action::clone)
      .method("reverse", &Action::reverse);
  LuaClassBinder<engine::FiniteTimeAction>(L, "engine", "FiniteTimeAction",
                                           "engine.FiniteTimeAction", "engine.Action")
      .method("getDuration", &engine::FiniteTimeAction::getDuration);
  LuaBinding::registerClass<engine::ActionInterval>(L, "ActionInterval", "engine.ActionInterval",
                                                    "engine.FiniteTimeAction");
  LuaBinding::registerClass<engine::ActionInstant>(L, "ActionInstant", "engine.ActionInstant",
                                                   "engine.FiniteTimeAction");
  bindMove<engine::MoveBy>(L, "MoveBy", "engine.MoveBy");
  bindMove<engine::MoveTo>(L, "MoveTo", "engine.MoveTo");
  LuaClassBinder<engine::DelayTime>(L, "engine", "DelayTime", "engine.DelayTime",
                                    "engine.ActionInterval")
      .function("create", &engine::DelayTime::create);
  LuaBinding::registerClass<engine::Sequence>(L, "Sequence", "engine.Sequence",
                                              "engine.ActionInterval");
  LuaBinding::beginClass(L, "Sequence");
  LuaBinding::addFunction(L, "create", lua_engine_Sequence_create,
                          "(actions: engine.FiniteTimeAction[]|engine.FiniteTimeAction, ...)"
                          " -> engine.Sequence|nil");
  LuaBinding::endClass(L);
  LuaClassBinder<engine::CallFunc>(L, "engine", "CallFunc", "engine.CallFunc",
                                   "engine.ActionInstant")
      .function("create", [](engine::LuaFunctionArg f) {
        // Owned from here on: a failing make_shared still releases the handle.
        std::unique_ptr<ScriptFunction> owner(new ScriptFunction(f.state, f.handle));
        std::shared_ptr<ScriptFunction> fn(std::move(owner));
        return engine::CallFunc::create([fn] { fn->call(); });
      });
  LuaClassBinder<engine::RepeatForever>(L, "engine", "RepeatForever", "engine.RepeatForever",
                                        "engine.Action")
      .function("create", &engine::RepeatForever::create);
}

}  // namespace

int register_all_engine_draw(lua_State* L) {
  LuaBinding::openEngineModule(L);
  bindNodeDrawing(L);
  bindNodes(L);
  bindActions(L);
  LuaBinding::closeEngineModule(L);
  return 1;
}
