// ScriptTouchHandler: a script function that takes the touches of one node, set from a script
// with Node:registerScriptTouchHandler(fn [, priority [, swallows]]) and dropped with
// Node:unregisterScriptTouchHandler().
//
// It is a one-by-one target of the touch dispatcher for its node (priority 0 and swallowing
// unless given), so the dispatcher's order, visibility and capture rules apply. The function is
// called on the main thread as fn(phase, x, y): phase "began", "moved", "ended" or
// "cancelled", x and y the touch location in design units, y up (as the dispatcher and the
// runner's input file have them). On "began" the boolean true claims the touch, and the node
// then gets its moves and its end; any other result, or an error (logged once, as every
// script error is), lets the touch go on to the targets below.
//
// Lifetime: at most one handler per node, kept in a table keyed by the node. It goes when the
// script unregisters it or registers another, and when the node is destroyed (a node destroy
// observer). A handler that unregisters itself, or removes its own node, from inside its call
// is freed once the call has returned. After the script state is closed the function is no
// longer called (LuaScriptHandler knows its state's generation).
//
// Main thread only.
#pragma once

#include "engine/event/touch_dispatcher.h"
#include "engine/script/lua_script_handler.h"

namespace engine {

class Node;

class ScriptTouchHandler : public TouchTarget {
 public:
  // Sets (or replaces) the handler of `node`; an empty function removes it.
  static void registerFor(Node* node, const LuaScriptHandler& function, int priority,
                          bool swallows);
  static void unregisterFor(Node* node);
  static bool hasHandler(const Node* node);

  bool onTouchBegan(const Touch& touch) override;
  void onTouchMoved(const Touch& touch) override;
  void onTouchEnded(const Touch& touch) override;
  void onTouchCancelled(const Touch& touch) override;

 private:
  ScriptTouchHandler(Node* node, const LuaScriptHandler& function)
      : node_(node), function_(function) {}
  ~ScriptTouchHandler() override = default;

  // True when the call returned the boolean true.
  bool call(const char* phase, const Touch& touch);
  // Out of the dispatcher and the table; freed now, or after the running call.
  void drop();
  static void onNodeDestroyed(Node* node);

  Node* node_;  // not retained: the handler goes with the node
  LuaScriptHandler function_;
  int calls_running_ = 0;
  bool dropped_ = false;
};

}  // namespace engine
