/*
 * Keeps a tree of nodes with cached transforms and walks it to queue draw commands. Geometry
 * setters mark the matrix dirty and tree edits mark the child order dirty; both are worked out
 * when next needed. A visit sorts the children, combines the parent's world matrix with the node's
 * own and hands down a flag telling whether anything above moved. While a visit runs, add, remove
 * and reorder requests go to one shared queue, replayed when the outermost visit returns. Entering
 * or leaving a running scene passes down the tree, resuming or pausing callbacks and actions.
 */
#include "engine/scene/node.h"

#include <algorithm>
#include <cmath>

#include "engine/action/action.h"
#include "engine/action/action_manager.h"
#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/base/scheduler.h"
#include "engine/scene/pick_state.h"
#include "engine/scene/visit_context.h"

namespace engine {
namespace {

// Increases on every insertion and reorder, so that equal z-orders keep the order in which
// children were added (or last moved).
std::uint64_t g_next_arrival = 1;

constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

}  // namespace

// Tree changes asked for while a visit runs. Both nodes of an entry are retained until it is
// applied. Main thread only, like the tree.
struct DeferredTreeChanges {
  enum class Kind { kAdd, kRemove, kRemoveAll, kReorder };
  struct Op {
    Kind kind;
    Node* parent;
    Node* child;  // null for kRemoveAll
    int z;
    bool cleanup;
  };

  // Number of nested visit() calls now on the stack; above zero, tree changes are queued.
  static int depth;
  static std::vector<Op>& ops() {
    static std::vector<Op> list;
    return list;
  }
  static void defer(Kind kind, Node* parent, Node* child, int z, bool cleanup) {
    // The caller may drop its own references before the visit ends, so the queue holds one on each
    // node; apply() gives them back.
    parent->retain();
    if (child) child->retain();
    ops().push_back(Op{kind, parent, child, z, cleanup});
  }
  // Runs once the outermost visit has ended. By index: applying one change may ask for more.
  static void apply() {
    std::vector<Op>& list = ops();
    for (std::size_t i = 0; i < list.size(); ++i) {
      // A copy, not a reference: an append to the list while this change is applied could move its
      // storage.
      const Op op = list[i];
      switch (op.kind) {
        case Kind::kAdd:
          // The call makes its checks against the tree as it is now, not as it was when the change
          // was asked for. So removing a child from one parent and adding it to another in the
          // same visit works: the removal comes first and clears parent_, then the add is
          // accepted.
          op.parent->addChild(op.child, op.z);
          break;
        case Kind::kRemove:
          op.parent->removeChild(op.child, op.cleanup);
          break;
        case Kind::kRemoveAll:
          op.parent->removeAllChildrenWithCleanup(op.cleanup);
          break;
        case Kind::kReorder:
          op.parent->reorderChild(op.child, op.z);
          break;
      }
      if (op.child) op.child->release();
      op.parent->release();
    }
    list.clear();
  }
};

int DeferredTreeChanges::depth = 0;

bool Node::isVisiting() { return DeferredTreeChanges::depth > 0; }

Node* Node::create() {
  Node* n = new Node;
  // A failed init() is deleted directly, as the node has not yet been given to the autorelease
  // pool.
  if (!n->init()) {
    delete n;
    return nullptr;
  }
  n->autorelease();
  return n;
}

Node::Node() : scheduler_(Director::getInstance()->getScheduler()) {}

namespace {
std::vector<void (*)(Node*)>& destroyObservers() {
  // Never freed: nodes may still go while static objects are torn down at exit.
  static auto* observers = new std::vector<void (*)(Node*)>;
  return *observers;
}
}  // namespace

void Node::addDestroyObserver(void (*observer)(Node*)) {
  std::vector<void (*)(Node*)>& list = destroyObservers();
  if (observer && std::find(list.begin(), list.end(), observer) == list.end())
    list.push_back(observer);
}

Node::~Node() {
  for (void (*observer)(Node*) : destroyObservers()) observer(this);
  // A node can outlive its scheduler, so the pointer is used only after the scheduler is confirmed
  // alive. Callbacks from scheduleUpdate() capture this and must not stay registered.
  if (scheduler_ && Scheduler::isAlive(scheduler_)) scheduler_->unscheduleAllForTarget(this);
  for (Node* child : children_) {
    // A child that someone else still retains lives on, so its pointer to this node has to be
    // cleared. It gets no onExit() or cleanup() here.
    child->parent_ = nullptr;
    child->release();
  }
}

bool Node::init() { return true; }

void Node::addChild(Node* child) { addChild(child, child ? child->local_z_order_ : 0); }

void Node::addChild(Node* child, int local_z_order) {
  if (!child || child == this) return;
  // Tested before the parent check, because an earlier queued removal may free the child by the
  // time this request is replayed.
  if (isVisiting()) {
    DeferredTreeChanges::defer(DeferredTreeChanges::Kind::kAdd, this, child, local_z_order, false);
    return;
  }
  if (child->parent_) {
    log("Node::addChild: the child already has a parent; ignored");
    return;
  }
  insertChild(child, local_z_order);
  // Called after the insertion, so the child already sees its parent. Under a parent that is not
  // running, the child waits for that parent's onEnter().
  if (running_) child->onEnter();
}

void Node::addChild(Node* child, int local_z_order, int tag) {
  if (!child) return;
  // Set at once, even when the add itself is deferred or refused.
  child->setTag(tag);
  addChild(child, local_z_order);
}

void Node::addChild(Node* child, int local_z_order, const std::string& name) {
  if (!child) return;
  child->setName(name);
  addChild(child, local_z_order);
}

void Node::insertChild(Node* child, int z) {
  child->retain();
  child->parent_ = this;
  child->transform_updated_ = true;  // a new parent: a new world transform
  child->local_z_order_ = z;
  child->order_of_arrival_ = g_next_arrival++;
  children_.push_back(child);
  reorder_dirty_ = true;
}

// Takes one child out. onExit() and cleanup() run while the child still has its parent, and
// release() comes last because it may destroy the child. Without cleanup, callbacks and actions
// stay registered but paused, and resume if the node enters a running scene again.
void Node::detachChild(Node* child, std::size_t index, bool cleanup) {
  if (running_) child->onExit();
  if (cleanup) child->cleanup();
  child->parent_ = nullptr;
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
  child->release();
}

void Node::removeChild(Node* child, bool cleanup) {
  if (!child) return;
  if (isVisiting()) {
    DeferredTreeChanges::defer(DeferredTreeChanges::Kind::kRemove, this, child, 0, cleanup);
    return;
  }
  auto it = std::find(children_.begin(), children_.end(), child);
  // A node that is not a direct child of this one is left alone.
  if (it == children_.end()) return;
  detachChild(child, static_cast<std::size_t>(it - children_.begin()), cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup) {
  if (Node* c = getChildByTag(tag)) removeChild(c, cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup) {
  if (Node* c = getChildByName(name)) removeChild(c, cleanup);
}

void Node::removeAllChildren() { removeAllChildrenWithCleanup(true); }

void Node::removeAllChildrenWithCleanup(bool cleanup) {
  if (isVisiting()) {
    DeferredTreeChanges::defer(DeferredTreeChanges::Kind::kRemoveAll, this, nullptr, 0, cleanup);
    return;
  }
  std::vector<Node*> old;
  // The list is emptied first, so onExit() and cleanup() handlers see a parent without children,
  // and a child they add lands in the new list and is kept.
  old.swap(children_);
  for (Node* child : old) {
    if (running_) child->onExit();
    if (cleanup) child->cleanup();
    child->parent_ = nullptr;
    child->release();
  }
}

void Node::removeFromParent() { removeFromParentAndCleanup(true); }

void Node::removeFromParentAndCleanup(bool cleanup) {
  if (parent_) parent_->removeChild(this, cleanup);
}

// Looks at direct children only and returns the first match in the current order. Nodes without a
// tag hold kInvalidTag, so asking for -1 finds the first untagged child.
Node* Node::getChildByTag(int tag) const {
  for (Node* c : children_)
    if (c->tag_ == tag) return c;
  return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
  for (Node* c : children_)
    if (c->name_ == name) return c;
  return nullptr;
}

void Node::reorderChild(Node* child, int local_z_order) {
  if (!child) return;
  if (isVisiting()) {
    DeferredTreeChanges::defer(DeferredTreeChanges::Kind::kReorder, this, child, local_z_order,
                               false);
    return;
  }
  if (child->parent_ != this) return;
  child->local_z_order_ = local_z_order;
  // A new arrival number puts the child behind its equals even when z is unchanged: with A, B, C
  // all at z 0 and arrivals 1, 2, 3, reordering A to 0 gives it 4 and the order B, C, A.
  child->order_of_arrival_ = g_next_arrival++;
  reorder_dirty_ = true;
}

void Node::setLocalZOrder(int z) {
  if (parent_) {
    // During a visit this is deferred, so getLocalZOrder() returns the old value until the visit
    // ends.
    parent_->reorderChild(this, z);
  } else {
    local_z_order_ = z;
  }
}

void Node::setLocalZOrderInPlace(int z) {
  if (z == local_z_order_) return;
  local_z_order_ = z;
  if (parent_) parent_->reorder_dirty_ = true;
}

void Node::sortAllChildren() {
  if (!reorder_dirty_) return;
  // Sorts by z, then arrival: (0, 1), (-1, 2), (0, 3) becomes (-1, 2), (0, 1), (0, 3).
  std::stable_sort(children_.begin(), children_.end(), [](const Node* a, const Node* b) {
    if (a->local_z_order_ != b->local_z_order_) return a->local_z_order_ < b->local_z_order_;
    return a->order_of_arrival_ < b->order_of_arrival_;
  });
  reorder_dirty_ = false;
}

void Node::setPosition(const Vec2& position) {
  position_ = position;
  markTransformDirty();
}

// Goes to the non-virtual two-argument form, so overrides of setScaleX() and setScaleY() are not
// called from here.
void Node::setScale(float scale) { setScale(scale, scale); }

void Node::setScale(float sx, float sy) {
  scale_x_ = sx;
  scale_y_ = sy;
  markTransformDirty();
}

void Node::setScaleX(float sx) {
  scale_x_ = sx;
  markTransformDirty();
}

void Node::setScaleY(float sy) {
  scale_y_ = sy;
  markTransformDirty();
}

void Node::setRotation(float degrees) {
  rotation_ = degrees;
  markTransformDirty();
}

void Node::setAnchorPoint(const Vec2& anchor) {
  anchor_point_ = anchor;
  updateAnchorInPoints();
}

void Node::setIgnoreAnchorPointForPosition(bool ignore) {
  ignore_anchor_ = ignore;
  markTransformDirty();
}

void Node::setContentSize(const Size& size) {
  content_size_ = size;
  updateAnchorInPoints();
}

// Must run whenever the size or the anchor changes. A 200 x 100 node anchored at (0.5, 0.5) gets
// the offset (100, 50).
void Node::updateAnchorInPoints() {
  anchor_in_points_ =
      Vec2(content_size_.width * anchor_point_.x, content_size_.height * anchor_point_.y);
  markTransformDirty();
}

const Mat4& Node::getNodeToParentTransform() const {
  if (transform_dirty_) {
    // translate(position) * rotate * scale * translate(-anchor); with the anchor ignored the
    // position places the lower-left corner, so the anchor offset is added back.
    Vec2 pos = position_;
    // With position (300, 200) and anchor offset (100, 50), the lower-left corner normally lands
    // at (200, 150). Ignoring the anchor makes pos (400, 250), and the last translation brings the
    // corner back to (300, 200). Rotation and scale still pivot on the anchor.
    if (ignore_anchor_) pos += anchor_in_points_;
    Mat4 t = Mat4::translation(pos.x, pos.y);
    // Negated because rotation_ counts clockwise: 90 degrees becomes minus half pi.
    if (rotation_ != 0.0f) t = t * Mat4::rotationZ(-rotation_ * kDegToRad);
    if (scale_x_ != 1.0f || scale_y_ != 1.0f) t = t * Mat4::scale(scale_x_, scale_y_);
    if (anchor_in_points_ != Vec2()) {
      t = t * Mat4::translation(-anchor_in_points_.x, -anchor_in_points_.y);
    }
    transform_ = t;
    // transform_updated_ stays set: reading the matrix between visits, as getBoundingBox() does,
    // must not hide the move from the next visit.
    transform_dirty_ = false;
  }
  return transform_;
}

Mat4 Node::getParentToNodeTransform() const { return getNodeToParentTransform().getInversed(); }

// Multiplies up the parent chain, each ancestor on the left, instead of using world_transform_,
// which is only as fresh as the last visit. The transform passed to the outermost visit is not
// part of the result.
Mat4 Node::getNodeToWorldTransform() const {
  Mat4 t = getNodeToParentTransform();
  for (const Node* p = parent_; p; p = p->parent_) t = p->getNodeToParentTransform() * t;
  return t;
}

Mat4 Node::getWorldToNodeTransform() const { return getNodeToWorldTransform().getInversed(); }

Vec2 Node::convertToNodeSpace(const Vec2& world_point) const {
  return getWorldToNodeTransform().transformPoint(world_point);
}

Vec2 Node::convertToWorldSpace(const Vec2& node_point) const {
  return getNodeToWorldTransform().transformPoint(node_point);
}

// Shifts the origin from the lower-left corner to the anchor: in a 200 x 100 node anchored at its
// centre, the node-space point (30, 60) becomes (-70, 10).
Vec2 Node::convertToNodeSpaceAR(const Vec2& world_point) const {
  return convertToNodeSpace(world_point) - anchor_in_points_;
}

Vec2 Node::convertToWorldSpaceAR(const Vec2& node_point) const {
  return convertToWorldSpace(node_point + anchor_in_points_);
}

Rect Node::getBoundingBox() const {
  return getNodeToParentTransform().transformRect(
      Rect(0.0f, 0.0f, content_size_.width, content_size_.height));
}

void Node::visit(Renderer* renderer, const Mat4& parent_transform, std::uint32_t parent_flags) {
  VisitContext context;
  context.renderer = renderer;
  visit(context, parent_transform, parent_flags);
}

void Node::visit(VisitContext& context, const Mat4& parent_transform, std::uint32_t parent_flags) {
  // A subtree skipped this frame remembers that its parent's transform moved, so that its
  // nodes refresh what they keep in world space when they are drawn again.
  if (!visible_) {
    if (parent_flags & kFlagTransformDirty) transform_updated_ = true;
    return;
  }
  const PickState* pick = context.pick;
  if (pick_type_ != 0 && pick && pick->active) {
    // The box is in the parent's space and is compared directly with the view rectangle and query
    // point, so the test holds only if those use the same space.
    const Rect box = getBoundingBox();
    if (!box.intersectsRect(pick->visible_world_rect)) {  // culled with its subtree
      if (parent_flags & kFlagTransformDirty) transform_updated_ = true;
      return;
    }
    if (pick->query_pending && (pick_type_ & pick->query_mask) != 0 &&
        box.containsPoint(pick->query_point) && pick->push_intersect) {
      pick->push_intersect(this);
    }
  }
  ++DeferredTreeChanges::depth;
  // Either source sets the flag for the whole subtree: a child that did not move still recomputes
  // its world matrix when its parent did.
  std::uint32_t flags = parent_flags | (transform_updated_ ? kFlagTransformDirty : 0u);
  // Cleared before drawing, so a transform changed by draw() or a child's visit marks the node
  // again and is picked up next time.
  transform_updated_ = false;
  // The world transform is kept between visits; it changes only with the flag (see above).
  if (flags & kFlagTransformDirty) world_transform_ = parent_transform * getNodeToParentTransform();
  visitChildren(context, world_transform_, flags);
  // The depth is back at zero before the queue is applied, so the replayed calls change the tree
  // instead of being queued again.
  if (--DeferredTreeChanges::depth == 0) DeferredTreeChanges::apply();
}

void Node::visitChildren(VisitContext& context, const Mat4& world, std::uint32_t flags) {
  sortAllChildren();
  // The child list cannot change under us: changes wait for the end of the visit.
  const std::size_t n = children_.size();
  std::size_t i = 0;
  // Sorting has put negative z-orders in front, so the loop stops at the first child that is not
  // negative. With -2, -1, 0, 3 two children are visited before draw() and two after it.
  for (; i < n && children_[i]->local_z_order_ < 0; ++i) {
    children_[i]->visit(context, world, flags);
  }
  draw(context.renderer, world, flags);
  for (; i < n; ++i) children_[i]->visit(context, world, flags);
}

void Node::onEnter() {
  running_ = true;
  resumeSchedulerAndActions();
  // Walks a copy, since onEnter() may change the list. A child added meanwhile is entered by
  // addChild(), because running_ is already true, and not a second time here.
  std::vector<Node*> kids = children_;
  for (Node* c : kids) c->onEnter();
}

void Node::onExit() {
  // Cleared first, so a child added by an onExit() handler further down is not entered.
  running_ = false;
  pauseSchedulerAndActions();
  std::vector<Node*> kids = children_;
  for (Node* c : kids) c->onExit();
}

void Node::cleanup() {
  stopAllActions();
  unscheduleAllCallbacks();
  for (Node* c : children_) c->cleanup();
}

void Node::setScheduler(Scheduler* scheduler) {
  if (scheduler == scheduler_) return;
  // Callbacks registered with the old scheduler are dropped, not moved; the caller schedules them
  // again if they are still wanted.
  if (scheduler_ && Scheduler::isAlive(scheduler_)) scheduler_->unscheduleAllForTarget(this);
  scheduler_ = scheduler;
}

void Node::scheduleUpdateWithPriority(int priority) {
  if (!scheduler_) return;
  // A node that is not running registers paused and starts with onEnter(). The lambda calls the
  // virtual update(), so a subclass's override runs.
  scheduler_->scheduleUpdate(this, priority, !running_, [this](float dt) { update(dt); });
}

void Node::unscheduleUpdate() {
  if (scheduler_) scheduler_->unscheduleUpdate(this);
}

void Node::schedule(std::function<void(float)> callback, float interval, const std::string& key) {
  if (scheduler_) scheduler_->schedule(std::move(callback), this, interval, !running_, key);
}

void Node::scheduleOnce(std::function<void(float)> callback, float delay, const std::string& key) {
  if (scheduler_) {
    scheduler_->schedule(std::move(callback), this, 0.0f, 0, delay, !running_, key);
  }
}

void Node::unschedule(const std::string& key) {
  if (scheduler_) scheduler_->unschedule(key, this);
}

void Node::unscheduleAllCallbacks() {
  if (scheduler_) scheduler_->unscheduleAllForTarget(this);
}

void Node::resumeSchedulerAndActions() {
  if (scheduler_) scheduler_->resumeTarget(this);
  // Actions belong to the director's manager even when setScheduler() has given the node another
  // scheduler.
  Director::getInstance()->getActionManager()->resumeTarget(this);
}

void Node::pauseSchedulerAndActions() {
  if (scheduler_) scheduler_->pauseTarget(this);
  Director::getInstance()->getActionManager()->pauseTarget(this);
}

Action* Node::runAction(Action* action) {
  if (!action) return nullptr;
  // An action started outside a running scene is added paused; onEnter() resumes it.
  Director::getInstance()->getActionManager()->addAction(action, this, !running_);
  return action;
}

void Node::stopAction(Action* action) {
  // Only the action is passed, not this node, whereas stopActionByTag() limits its search to this
  // node.
  Director::getInstance()->getActionManager()->removeAction(action);
}

void Node::stopActionByTag(int tag) {
  Director::getInstance()->getActionManager()->removeActionByTag(tag, this);
}

void Node::stopAllActions() {
  Director::getInstance()->getActionManager()->removeAllActionsFromTarget(this);
}

Action* Node::getActionByTag(int tag) const {
  return Director::getInstance()->getActionManager()->getActionByTag(tag, this);
}

std::size_t Node::getNumberOfRunningActions() const {
  return Director::getInstance()->getActionManager()->getNumberOfRunningActionsInTarget(this);
}

}  // namespace engine
