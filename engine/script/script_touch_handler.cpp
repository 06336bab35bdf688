/*
 * Passes a node's touches to a script function and ties the handler's life to its node. The table
 * maps a node to its one handler; registering creates or reuses that entry and gives it to the
 * dispatcher, whose onTouch callbacks all lead into call. Unregistering and node destruction both
 * end in drop, which frees the object at once or leaves that to the outermost running call.
 */
#include "engine/script/script_touch_handler.h"

#include <unordered_map>

#include "engine/scene/node.h"

namespace engine {
namespace {

std::unordered_map<const Node*, ScriptTouchHandler*>& handlers() {
  // Never freed: nodes may still go while static objects are torn down at exit.
  static auto* table = new std::unordered_map<const Node*, ScriptTouchHandler*>;
  return *table;
}

}  // namespace

void ScriptTouchHandler::registerFor(Node* node, const LuaScriptHandler& function, int priority,
                                     bool swallows) {
  if (!node) return;
  if (!function) {
    unregisterFor(node);
    return;
  }
  Node::addDestroyObserver(&ScriptTouchHandler::onNodeDestroyed);
  auto& table = handlers();
  auto it = table.find(node);
  ScriptTouchHandler* handler;
  if (it != table.end()) {
    handler = it->second;
    handler->function_ = function;  // a running call keeps the old function until it returns
  } else {
    handler = new ScriptTouchHandler(node, function);
    table.emplace(node, handler);
  }
  TouchDispatcher::getInstance()->addTarget(node, handler, TouchDispatchMode::kOneByOne, priority,
                                            swallows);
}

void ScriptTouchHandler::unregisterFor(Node* node) {
  auto& table = handlers();
  auto it = table.find(node);
  if (it != table.end()) it->second->drop();
}

bool ScriptTouchHandler::hasHandler(const Node* node) { return handlers().count(node) != 0; }

void ScriptTouchHandler::onNodeDestroyed(Node* node) {
  auto& table = handlers();
  if (table.empty()) return;
  auto it = table.find(node);
  if (it != table.end()) it->second->drop();
}

void ScriptTouchHandler::drop() {
  if (dropped_) return;
  dropped_ = true;
  TouchDispatcher::getInstance()->removeTarget(this);
  // node_ is the key, so the entry goes before the pointer is cleared. A registration made later
  // in the same script call then finds no entry and creates a new handler.
  handlers().erase(node_);
  node_ = nullptr;
  if (calls_running_ == 0) delete this;
}

bool ScriptTouchHandler::call(const char* phase, const Touch& touch) {
  if (dropped_) return false;
  // Null once the script state is closed; the touch then stays unclaimed.
  lua_State* L = function_.state();
  if (!L) return false;
  if (!lua_checkstack(L, 3)) return false;
  lua_pushstring(L, phase);
  lua_pushnumber(L, touch.location.x);
  lua_pushnumber(L, touch.location.y);
  // Kept through the call: the function may unregister this handler or remove its node.
  LuaScriptHandler function = function_;
  // A count rather than a flag: if calls nest, an inner return takes it from 2 to 1 and the object
  // stays for the outer call.
  ++calls_running_;
  const bool claimed = function.callIsTrue(3);
  --calls_running_;
  // The object may be gone after this, so only the local result is read.
  if (dropped_ && calls_running_ == 0) delete this;
  return claimed;
}

bool ScriptTouchHandler::onTouchBegan(const Touch& touch) { return call("began", touch); }
void ScriptTouchHandler::onTouchMoved(const Touch& touch) { call("moved", touch); }
void ScriptTouchHandler::onTouchEnded(const Touch& touch) { call("ended", touch); }
void ScriptTouchHandler::onTouchCancelled(const Touch& touch) { call("cancelled", touch); }

}  // namespace engine
