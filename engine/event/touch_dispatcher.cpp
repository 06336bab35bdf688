/*
 * Routes each touch id from its began to its end. A began asks the targets in the order given by
 * orderedForBegan() and records the claimants in captures_; later phases go through deliver() to
 * those claimants alone. dispatching_ counts nested handleTouch() calls, and while it is above
 * zero removed entries are only marked, so the Entry pointers held in local lists and captures_
 * stay valid. reap() frees them once the outermost call is done.
 */
#include "engine/event/touch_dispatcher.h"

#include <algorithm>
#include <unordered_map>

#include "engine/base/director.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"

namespace engine {
namespace {

TouchDispatcher* g_dispatcher = nullptr;
// Lives outside the dispatcher, so it stays installed across destroyInstance().
TouchDispatcher::ChildOrderHook g_child_order = nullptr;

// Drawing order of the subtree: children with negative z, the node, the other children, or
// the node and then its children as the child order hook has them. Hidden subtrees get no
// number (they take no touches).
void numberInVisitOrder(Node* node, std::unordered_map<const Node*, int>& order, int& next) {
  if (!node->isVisible()) return;
  if (g_child_order) {
    std::vector<Node*> drawn;
    // A hook that returns false leaves the node to the z order below; its children are still
    // offered to the hook in their own turn.
    if (g_child_order(node, &drawn)) {
      order[node] = next++;
      for (Node* child : drawn) numberInVisitOrder(child, order, next);
      return;
    }
  }
  // In z order, equal z in arrival order, as the next visit will sort them (a change since
  // the last frame may not be sorted yet).
  std::vector<Node*> children = node->getChildren();
  std::stable_sort(children.begin(), children.end(), [](const Node* a, const Node* b) {
    if (a->getLocalZOrder() != b->getLocalZOrder())
      return a->getLocalZOrder() < b->getLocalZOrder();
    return a->getOrderOfArrival() < b->getOrderOfArrival();
  });
  std::size_t i = 0;
  for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
    numberInVisitOrder(children[i], order, next);
  order[node] = next++;
  for (; i < children.size(); ++i) numberInVisitOrder(children[i], order, next);
}

}  // namespace

// A call after destroyInstance() creates a new dispatcher with no targets.
TouchDispatcher* TouchDispatcher::getInstance() {
  if (!g_dispatcher) g_dispatcher = new TouchDispatcher;
  return g_dispatcher;
}

void TouchDispatcher::destroyInstance() {
  if (!g_dispatcher) return;
  for (Entry* e : g_dispatcher->entries_) delete e;
  delete g_dispatcher;
  g_dispatcher = nullptr;
}

void TouchDispatcher::setChildOrderHook(ChildOrderHook hook) { g_child_order = hook; }

void TouchDispatcher::addTarget(Node* node, TouchTarget* target, TouchDispatchMode mode,
                                int priority, bool swallows) {
  if (!node || !target) return;
  // Updating in place keeps the entry and so any touch it has claimed. An entry marked removed is
  // not revived: the target gets a new one, which has no part in touches claimed before.
  for (Entry* e : entries_) {
    if (e->target == target && !e->removed) {
      e->node = node;
      e->mode = mode;
      e->priority = priority;
      e->swallows = swallows;
      return;
    }
  }
  // Entries are allocated one by one because captures_ and the dispatch lists hold pointers to
  // them, which must survive growth of entries_.
  entries_.push_back(new Entry{node, target, mode, priority, swallows, false});
}

void TouchDispatcher::removeTarget(TouchTarget* target) {
  for (Entry* e : entries_) {
    if (e->target == target) e->removed = true;
  }
  reap();
}

bool TouchDispatcher::hasTarget(const TouchTarget* target) const {
  for (const Entry* e : entries_) {
    if (e->target == target && !e->removed) return true;
  }
  return false;
}

void TouchDispatcher::reap() {
  if (dispatching_ > 0) return;
  // Captures are purged before the entries are deleted; otherwise a touch still down would keep a
  // dangling pointer.
  for (auto& kv : captures_) {
    auto& list = kv.second;
    list.erase(std::remove_if(list.begin(), list.end(), [](Entry* e) { return e->removed; }),
               list.end());
  }
  auto dead =
      std::stable_partition(entries_.begin(), entries_.end(), [](Entry* e) { return !e->removed; });
  for (auto it = dead; it != entries_.end(); ++it) delete *it;
  entries_.erase(dead, entries_.end());
}

std::vector<TouchDispatcher::Entry*> TouchDispatcher::orderedForBegan() {
  std::vector<Entry*> out;
  Scene* scene = Director::getInstance()->getRunningScene();
  if (!scene) return out;
  std::unordered_map<const Node*, int> order;
  int next = 0;
  numberInVisitOrder(scene, order, next);
  std::vector<std::pair<Entry*, int>> ranked;
  for (Entry* e : entries_) {
    // The node is dereferenced here, so a target must be removed before its node is destroyed.
    if (e->removed || !e->node->isRunning()) continue;
    auto it = order.find(e->node);
    if (it == order.end()) continue;  // hidden, or outside the running scene
    ranked.emplace_back(e, it->second);
  }
  // Entries with priority and draw number (0, 5), (0, 9) and (-1, 2) come out as (-1, 2), (0, 9),
  // (0, 5). Targets sharing a node and a priority keep their order in entries_.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.first->priority != b.first->priority) return a.first->priority < b.first->priority;
    return a.second > b.second;
  });
  for (auto& r : ranked) out.push_back(r.first);
  return out;
}

void TouchDispatcher::deliver(Entry* e, TouchEventPhase phase, const Touch& touch) {
  // An earlier handler in the same pass may have removed this entry.
  if (e->removed) return;
  Node* node = e->node;
  node->retain();
  if (e->mode == TouchDispatchMode::kOneByOne) {
    switch (phase) {
      case TouchEventPhase::kMoved:
        e->target->onTouchMoved(touch);
        break;
      case TouchEventPhase::kEnded:
        e->target->onTouchEnded(touch);
        break;
      case TouchEventPhase::kCancelled:
        e->target->onTouchCancelled(touch);
        break;
      // Nothing to do: handleTouch() calls onTouchBegan() itself, as it needs the answer.
      case TouchEventPhase::kBegan:
        break;
    }
  } else {
    std::vector<Touch> list{touch};
    switch (phase) {
      case TouchEventPhase::kBegan:
        e->target->onTouchesBegan(list);
        break;
      case TouchEventPhase::kMoved:
        e->target->onTouchesMoved(list);
        break;
      case TouchEventPhase::kEnded:
        e->target->onTouchesEnded(list);
        break;
      case TouchEventPhase::kCancelled:
        e->target->onTouchesCancelled(list);
        break;
    }
  }
  node->release();
}

void TouchDispatcher::handleTouch(TouchEventPhase phase, int id, const Vec2& location) {
  // The nested call tells the old claimants and erases the id, so the began below starts with a
  // fresh record and no captures.
  if (phase == TouchEventPhase::kBegan && touches_.count(id)) {
    handleTouch(TouchEventPhase::kCancelled, id, touches_[id].location);
  }
  if (phase != TouchEventPhase::kBegan && !touches_.count(id)) return;  // never began
  Touch& touch = touches_[id];
  touch.id = id;
  if (phase == TouchEventPhase::kBegan) {
    touch.start_location = location;
    touch.previous_location = location;
  } else {
    touch.previous_location = touch.location;
  }
  touch.location = location;
  // Handlers get a copy because touch refers into touches_, and a nested end or cancel of this id
  // erases that entry.
  const Touch copy = touch;

  ++dispatching_;
  if (phase == TouchEventPhase::kBegan) {
    std::vector<Entry*> list = orderedForBegan();
    std::vector<Entry*>& claimants = captures_[id];
    bool swallowed = false;
    for (Entry* e : list) {
      // One-by-one targets are asked first, whatever the priority of the all-at-once ones. A
      // claimant that does not swallow lets the next target be asked too, so one touch can have
      // several claimants.
      if (e->mode != TouchDispatchMode::kOneByOne || e->removed) continue;
      Node* node = e->node;
      node->retain();
      bool claimed = e->target->onTouchBegan(copy);
      node->release();
      if (claimed) {
        // A claimant that went away while claiming (a popup closed by the tap) gets no more
        // of the touch, but the tap was its own: it still swallows.
        if (!e->removed) claimants.push_back(e);
        if (e->swallows) {
          swallowed = true;
          break;
        }
      }
    }
    if (!swallowed) {
      for (Entry* e : list) {
        if (e->mode != TouchDispatchMode::kAllAtOnce || e->removed) continue;
        // Being recorded as a claimant is what brings an all-at-once target the later phases. It
        // needs no claim of its own, but gets nothing of a touch whose began was swallowed.
        claimants.push_back(e);
        deliver(e, phase, copy);
      }
    }
  } else {
    // A copy: a handler may start or end touches.
    std::vector<Entry*> claimants = captures_[id];
    for (Entry* e : claimants) deliver(e, phase, copy);
  }
  --dispatching_;
  // Forgotten only after the handlers ran. Further moves of this id are dropped until it begins
  // again.
  if (phase == TouchEventPhase::kEnded || phase == TouchEventPhase::kCancelled) {
    captures_.erase(id);
    touches_.erase(id);
  }
  reap();
}

void TouchDispatcher::cancelAll() {
  // Ids are collected first because handleTouch() erases from touches_. Each is looked up again,
  // since a handler may have ended another touch meanwhile.
  std::vector<int> ids;
  for (auto& kv : touches_) ids.push_back(kv.first);
  for (int id : ids) {
    auto it = touches_.find(id);
    if (it != touches_.end()) handleTouch(TouchEventPhase::kCancelled, id, it->second.location);
  }
}

}  // namespace engine
