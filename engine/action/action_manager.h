// ActionManager: runs every node's actions once per frame. The director owns one and runs it
// from the scheduler at the system priority, before the other per-frame updates.
//
// While a target has actions the manager retains it. Actions added during an update first
// step on the next one; an action removed during an update is stopped at once and never
// steps again. A finished action is stopped and released after its last step.
// Main thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/base/ref.h"

namespace engine {

class Action;
class Node;

// A Ref so that the scheduler can hold it as the target of its per-frame update.
class ActionManager : public Ref {
 public:
  ActionManager() = default;
  ~ActionManager() override;
  ActionManager(const ActionManager&) = delete;
  ActionManager& operator=(const ActionManager&) = delete;

  // Starts `action` on `target` (retaining both). An action already running is refused.
  void addAction(Action* action, Node* target, bool paused);
  void removeAction(Action* action);
  void removeActionByTag(int tag, Node* target);
  void removeAllActionsFromTarget(Node* target);
  void removeAllActions();
  Action* getActionByTag(int tag, const Node* target) const;
  std::size_t getNumberOfRunningActionsInTarget(const Node* target) const;

  void pauseTarget(Node* target);
  void resumeTarget(Node* target);

  void update(float dt);

 private:
  struct Entry {
    Node* target;
    Action* action;  // null once removed; reaped after the pass
    bool paused;
    bool fresh;      // added during the current pass
  };
  void stopAndDrop(Entry& e);
  void reap();

  std::vector<Entry> entries_;  // in the order actions were added
  bool updating_ = false;
};

}  // namespace engine
