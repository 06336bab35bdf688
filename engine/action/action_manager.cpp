/*
 * Keeps one list of running actions, steps those that are not paused once per update and stops the
 * ones that are done. Removal during a pass only empties the slot, so the indexes in use stay
 * valid, and reap() erases the empty slots once the pass is over. Each live entry holds one
 * reference to its action and one to its target, both dropped in stopAndDrop().
 */
#include "engine/action/action_manager.h"

#include <algorithm>

#include "engine/action/action.h"
#include "engine/scene/node.h"

namespace engine {

ActionManager::~ActionManager() { removeAllActions(); }

void ActionManager::addAction(Action* action, Node* target, bool paused) {
  if (!action || !target) return;
  for (const Entry& e : entries_)
    if (e.action == action) return;
  action->retain();
  target->retain();
  entries_.push_back({target, action, paused, updating_});
  // The entry is already in the list at this point, so code run by the start can find or remove
  // the action.
  action->startWithTarget(target);
}

// The pointers are copied and the slot emptied before stop(), so if stop() calls back into the
// manager, a nested removal skips this entry. The entry is not touched after that, as a nested add
// may move the list's storage.
void ActionManager::stopAndDrop(Entry& e) {
  Action* a = e.action;
  Node* t = e.target;
  e.action = nullptr;
  a->stop();
  a->release();
  t->release();
}

void ActionManager::removeAction(Action* action) {
  for (Entry& e : entries_) {
    if (e.action && e.action == action) {
      stopAndDrop(e);
      break;
    }
  }
  if (!updating_) reap();
}

void ActionManager::removeActionByTag(int tag, Node* target) {
  for (Entry& e : entries_) {
    if (e.action && e.target == target && e.action->getTag() == tag) {
      stopAndDrop(e);
      break;
    }
  }
  if (!updating_) reap();
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
  // Stopping may release the target's last outside owner; keep it while we walk.
  if (!target) return;
  target->retain();
  for (Entry& e : entries_)
    if (e.action && e.target == target) stopAndDrop(e);
  if (!updating_) reap();
  target->release();
}

void ActionManager::removeAllActions() {
  for (Entry& e : entries_)
    if (e.action) stopAndDrop(e);
  if (!updating_) reap();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
  for (const Entry& e : entries_)
    if (e.action && e.target == target && e.action->getTag() == tag) return e.action;
  return nullptr;
}

std::size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
  std::size_t n = 0;
  for (const Entry& e : entries_)
    if (e.action && e.target == target) ++n;
  return n;
}

// Affects only the entries present now; an action added later follows the paused argument of
// addAction().
void ActionManager::pauseTarget(Node* target) {
  for (Entry& e : entries_)
    if (e.target == target) e.paused = true;
}

void ActionManager::resumeTarget(Node* target) {
  for (Entry& e : entries_)
    if (e.target == target) e.paused = false;
}

void ActionManager::update(float dt) {
  updating_ = true;
  for (Entry& e : entries_) e.fresh = false;
  // Entries may be appended while we walk (new actions wait for the next frame), so walk by
  // index and only up to the size the pass began with.
  const std::size_t count = entries_.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (!entries_[i].action || entries_[i].paused || entries_[i].fresh) continue;
    Action* a = entries_[i].action;
    a->retain();  // a step may remove its own action
    a->step(dt);
    // A step that removed its own action has left the slot null, so the action is not stopped a
    // second time.
    if (entries_[i].action == a && a->isDone()) stopAndDrop(entries_[i]);
    a->release();
  }
  updating_ = false;
  reap();
}

void ActionManager::reap() {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](const Entry& e) { return e.action == nullptr; }),
                 entries_.end());
}

}  // namespace engine
