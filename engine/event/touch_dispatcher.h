// TouchDispatcher: hands the touches of the view (X11 mouse, or the runner's input file) to the
// nodes that take them. It owns the list of registered targets and the capture of each touch
// id; the targets' nodes are retained only while an event is being handed to them.
//
// Two kinds of targets, as the GUI controls choose:
//   one by one  - each touch on its own: onTouchBegan() claims it (returns true), and then
//                 only the claimants receive its moves and its end. A claimant that swallows
//                 stops the began from going further down the list, also when its handler
//                 removed it while claiming (it then gets nothing more of the touch).
//   all at once - every touch of the event not swallowed by a one-by-one target, as a list,
//                 in every phase.
// Order of a began: lower priority value first; among equal priorities, the node drawn last
// (topmost) first: the running scene is walked in visit order (negative z children, the node,
// the other children) and the targets are asked in the reverse of that order. A target whose
// node is not in the running scene, or is hidden (itself or an ancestor), is not asked.
// A node that draws its children in an order of its own (the game scene draws by render
// group, a depth-sorted group in the order its last frame sorted) tells that order through
// the child order hook, which the layer that owns such nodes installs.
//
// Safe against changes made by a handler: a target removed while a touch is dispatched is
// marked and reaped after the pass, one added starts with the next event, and every node is
// retained while its handler runs, so a handler may remove its own node, or others.
//
// Main thread only.
#pragma once

#include <map>
#include <vector>

#include "engine/math/vec2.h"

namespace engine {

class Node;

struct Touch {
  int id = 0;
  Vec2 location;        // design units, y up
  Vec2 start_location;  // where the touch began
  Vec2 previous_location;
};

enum class TouchDispatchMode { kAllAtOnce = 0, kOneByOne = 1 };

// What a node implements to take touches.
class TouchTarget {
 public:
  virtual ~TouchTarget() = default;
  // One by one.
  virtual bool onTouchBegan(const Touch&) { return false; }
  virtual void onTouchMoved(const Touch&) {}
  virtual void onTouchEnded(const Touch&) {}
  virtual void onTouchCancelled(const Touch& touch) { onTouchEnded(touch); }
  // All at once.
  virtual void onTouchesBegan(const std::vector<Touch>&) {}
  virtual void onTouchesMoved(const std::vector<Touch>&) {}
  virtual void onTouchesEnded(const std::vector<Touch>&) {}
  virtual void onTouchesCancelled(const std::vector<Touch>& touches) { onTouchesEnded(touches); }
};

enum class TouchEventPhase { kBegan, kMoved, kEnded, kCancelled };

class TouchDispatcher {
 public:
  static TouchDispatcher* getInstance();
  static void destroyInstance();

  // `node` is the target's node (for order, visibility and lifetime). Adding a target twice
  // replaces its settings.
  void addTarget(Node* node, TouchTarget* target, TouchDispatchMode mode, int priority,
                 bool swallows);
  void removeTarget(TouchTarget* target);
  bool hasTarget(const TouchTarget* target) const;

  // One touch, in design units (y up). A began for an id that is still down ends the old one
  // first (cancelled).
  void handleTouch(TouchEventPhase phase, int id, const Vec2& location);
  // Drops every capture (a scene change); the claimants get cancelled.
  void cancelAll();

  // For a node that draws its children in an order of its own: fills `out` with the children
  // in the order they are drawn (all of them after the node itself) and returns true; false
  // leaves the node to the visit order. One hook per process; null removes it.
  using ChildOrderHook = bool (*)(Node* node, std::vector<Node*>* out);
  static void setChildOrderHook(ChildOrderHook hook);

 private:
  struct Entry {
    Node* node;
    TouchTarget* target;
    TouchDispatchMode mode;
    int priority;
    bool swallows;
    bool removed;
  };
  std::vector<Entry*> orderedForBegan();
  void reap();
  void deliver(Entry* e, TouchEventPhase phase, const Touch& touch);

  std::vector<Entry*> entries_;
  std::map<int, Touch> touches_;                 // touches that are down
  std::map<int, std::vector<Entry*>> captures_;  // touch id -> its claimants
  int dispatching_ = 0;
};

}  // namespace engine
