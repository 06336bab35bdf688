// Node: the scene-graph element. A node owns its children (retained while attached), draws
// itself through draw() and its children through visit().
//
// Coordinates: y up, in design units. A node's position is where its anchor point (a fraction
// of its content size) sits in the parent's space; rotation is in degrees, clockwise.
// Node-to-parent transform = translate(position) * rotate(-rotation) * scale(sx, sy) *
// translate(-anchorPointInPoints).
//
// Visit order: children are kept sorted by local z-order, equal z-orders in the order they were
// added (or last reordered). visit() queues the draw commands of the children with negative z
// first, then the node's own (draw()), then the remaining children's; the renderer draws them
// at the end of the frame ordered by global z-order, then queue order. Invisible nodes queue
// nothing, children included.
//
// Tree changes during a visit (a draw adding, removing or reordering children anywhere) are
// deferred until the outermost visit ends, then applied in the order they were asked for;
// until then the tree, parents included, looks unchanged. So a visit walks the child lists in
// place and allocates nothing.
//
// GUIType: the small integer naming a node's control kind for the GUI layer (0 for plain
// nodes); the engine only stores it. Pick type, pick info and depth mode serve the game scene's
// culling, picking and depth ordering; visit() culls and reports picks through the PickState
// its VisitContext carries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/color.h"
#include "engine/base/ref.h"
#include "engine/math/mat4.h"
#include "engine/math/rect.h"
#include "engine/math/size.h"
#include "engine/math/vec2.h"

namespace engine {

class Action;
class Renderer;
class Scheduler;
struct VisitContext;

class Node : public Ref {
 public:
  static constexpr int kInvalidTag = -1;

  // Autoreleased; null when init() fails.
  static Node* create();
  virtual bool init();

  // --- children ---
  // A child that already has a parent is refused (logged).
  virtual void addChild(Node* child);
  virtual void addChild(Node* child, int local_z_order);
  virtual void addChild(Node* child, int local_z_order, int tag);
  virtual void addChild(Node* child, int local_z_order, const std::string& name);
  // cleanup: also unschedules the child (and its subtree).
  virtual void removeChild(Node* child, bool cleanup = true);
  void removeChildByTag(int tag, bool cleanup = true);
  void removeChildByName(const std::string& name, bool cleanup = true);
  virtual void removeAllChildren();
  void removeAllChildrenWithCleanup(bool cleanup);
  void removeFromParent();
  void removeFromParentAndCleanup(bool cleanup);
  Node* getChildByTag(int tag) const;
  Node* getChildByName(const std::string& name) const;
  // In visit order once sorted (sortAllChildren runs before every visit).
  const std::vector<Node*>& getChildren() const { return children_; }
  std::size_t getChildrenCount() const { return children_.size(); }
  Node* getParent() const { return parent_; }
  virtual void reorderChild(Node* child, int local_z_order);
  virtual void sortAllChildren();

  virtual void setLocalZOrder(int z);
  int getLocalZOrder() const { return local_z_order_; }
  // Sets the local z-order in place, keeping the node's place among equal z-orders and taking
  // effect at once also during a visit (the parent only marks its children for re-sorting).
  // For parents that recompute their children's order every frame (render groups).
  void setLocalZOrderInPlace(int z);
  std::uint64_t getOrderOfArrival() const { return order_of_arrival_; }

  void setTag(int tag) { tag_ = tag; }
  int getTag() const { return tag_; }
  void setName(const std::string& name) { name_ = name; }
  const std::string& getName() const { return name_; }
  void setGUIType(int type) { gui_type_ = type; }
  int getGUIType() const { return gui_type_; }
  // Picking and culling (see PickState): 0 takes no part. Pick info is what a pick reports.
  void setPickType(std::uint32_t type) { pick_type_ = type; }
  std::uint32_t getPickType() const { return pick_type_; }
  void setPickInfo(std::int32_t info) { pick_info_ = info; }
  std::int32_t getPickInfo() const { return pick_info_; }
  // Depth from map position for render groups: 0 none, 1 every frame, 2 once (then -1).
  void setDepthMode(int mode) { depth_mode_ = mode; }
  int getDepthMode() const { return depth_mode_; }
  // Order among all draw commands of the frame (see Renderer); 0 by default.
  virtual void setGlobalZOrder(float z) { global_z_order_ = z; }
  float getGlobalZOrder() const { return global_z_order_; }
  // Observers told of every node as it is destroyed, in the order added (the GUI layer drops
  // its name registrations with it, a script touch handler goes with its node). Adding one
  // twice keeps one.
  static void addDestroyObserver(void (*observer)(Node*));
  void setUserData(void* data) { user_data_ = data; }
  void* getUserData() const { return user_data_; }

  // --- geometry ---
  virtual void setPosition(const Vec2& position);
  void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
  const Vec2& getPosition() const { return position_; }
  void setPositionX(float x) { setPosition(Vec2(x, position_.y)); }
  void setPositionY(float y) { setPosition(Vec2(position_.x, y)); }
  float getPositionX() const { return position_.x; }
  float getPositionY() const { return position_.y; }

  virtual void setScale(float scale);
  virtual void setScaleX(float sx);
  virtual void setScaleY(float sy);
  void setScale(float sx, float sy);
  // The x scale (meaningful when both are equal).
  float getScale() const { return scale_x_; }
  float getScaleX() const { return scale_x_; }
  float getScaleY() const { return scale_y_; }

  virtual void setRotation(float degrees);
  float getRotation() const { return rotation_; }

  virtual void setAnchorPoint(const Vec2& anchor);
  const Vec2& getAnchorPoint() const { return anchor_point_; }
  const Vec2& getAnchorPointInPoints() const { return anchor_in_points_; }
  // When set, the position places the lower-left corner, not the anchor (scenes, layers).
  void setIgnoreAnchorPointForPosition(bool ignore);
  bool isIgnoreAnchorPointForPosition() const { return ignore_anchor_; }

  virtual void setContentSize(const Size& size);
  const Size& getContentSize() const { return content_size_; }

  virtual void setVisible(bool visible) { visible_ = visible; }
  bool isVisible() const { return visible_; }

  virtual void setColor(const Color3B& color) { color_ = color; }
  const Color3B& getColor() const { return color_; }
  virtual void setOpacity(std::uint8_t opacity) { opacity_ = opacity; }
  std::uint8_t getOpacity() const { return opacity_; }

  // --- transforms ---
  const Mat4& getNodeToParentTransform() const;
  Mat4 getParentToNodeTransform() const;
  Mat4 getNodeToWorldTransform() const;
  Mat4 getWorldToNodeTransform() const;
  Vec2 convertToNodeSpace(const Vec2& world_point) const;
  Vec2 convertToWorldSpace(const Vec2& node_point) const;
  // The same, relative to the anchor point.
  Vec2 convertToNodeSpaceAR(const Vec2& world_point) const;
  Vec2 convertToWorldSpaceAR(const Vec2& node_point) const;
  // The content rectangle in the parent's space.
  Rect getBoundingBox() const;

  // --- drawing ---
  // Flags handed down a visit. kFlagTransformDirty: this node's transform, or an ancestor's,
  // changed since the previous visit (nodes that cache world-space data refresh it). A visit
  // keeps each node's world transform until the flag comes, so whoever visits a subtree with
  // another parent transform than last time passes the flag (the director does when its
  // model-view top changes; a node visited under a new parent, or skipped while hidden or
  // culled as its parent moved, raises it itself).
  static constexpr std::uint32_t kFlagTransformDirty = 1u;
  // Queues the subtree's commands with the parent's world transform, without culling or
  // picking: the outermost visit of a frame (the director's) starts here.
  void visit(Renderer* renderer, const Mat4& parent_transform, std::uint32_t parent_flags);
  // The recursive visit. Overrides (scenes with cameras, render groups) call it on their
  // children with the transform and flags they choose, and may point the context at their own
  // pick query.
  virtual void visit(VisitContext& context, const Mat4& parent_transform,
                     std::uint32_t parent_flags);
  // Queues the node's own draw commands; the default queues nothing.
  virtual void draw(Renderer* renderer, const Mat4& transform, std::uint32_t flags) {}
  // True while a visit is under way (tree changes are being deferred).
  static bool isVisiting();

  // --- life cycle ---
  // onEnter when the node joins a running scene, onExit when it leaves it (children follow).
  virtual void onEnter();
  virtual void onExit();
  bool isRunning() const { return running_; }
  // Stops everything the node scheduled, for the whole subtree.
  virtual void cleanup();

  // --- scheduling (through the director's scheduler unless another is set) ---
  void setScheduler(Scheduler* scheduler);
  Scheduler* getScheduler() const { return scheduler_; }
  // Per-frame update(): calls update(dt) every frame while the node is running.
  void scheduleUpdate() { scheduleUpdateWithPriority(0); }
  void scheduleUpdateWithPriority(int priority);
  void unscheduleUpdate();
  virtual void update(float dt) {}
  void schedule(std::function<void(float)> callback, float interval, const std::string& key);
  void scheduleOnce(std::function<void(float)> callback, float delay, const std::string& key);
  void unschedule(const std::string& key);
  void unscheduleAllCallbacks();
  // --- actions (run by the director's ActionManager) ---
  // Starts the action on this node; it runs while the node is in a running scene.
  Action* runAction(Action* action);
  void stopAction(Action* action);
  void stopActionByTag(int tag);
  void stopAllActions();
  Action* getActionByTag(int tag) const;
  std::size_t getNumberOfRunningActions() const;

  // Scheduled callbacks and actions of a node not in a running scene are paused; these follow
  // onEnter/onExit.
  void resumeSchedulerAndActions();
  void pauseSchedulerAndActions();

 protected:
  Node();
  ~Node() override;

  // Invalidates the cached transform.
  void markTransformDirty() {
    transform_dirty_ = true;
    transform_updated_ = true;
  }

  std::vector<Node*> children_;
  Node* parent_ = nullptr;
  // Whether the children's order must be sorted again before the next visit; a subclass with
  // its own sortAllChildren clears it.
  bool isReorderDirty() const { return reorder_dirty_; }
  void setReorderDirty(bool dirty) { reorder_dirty_ = dirty; }

 private:
  void insertChild(Node* child, int z);
  void detachChild(Node* child, std::size_t index, bool cleanup);
  void visitChildren(VisitContext& context, const Mat4& world, std::uint32_t flags);
  friend struct DeferredTreeChanges;
  void updateAnchorInPoints();

  int local_z_order_ = 0;
  std::uint64_t order_of_arrival_ = 0;
  bool reorder_dirty_ = false;
  int tag_ = kInvalidTag;
  std::string name_;
  int gui_type_ = 0;
  std::uint32_t pick_type_ = 0;
  std::int32_t pick_info_ = 0;
  int depth_mode_ = 0;
  float global_z_order_ = 0.0f;
  void* user_data_ = nullptr;

  Vec2 position_;
  float scale_x_ = 1.0f;
  float scale_y_ = 1.0f;
  float rotation_ = 0.0f;
  Vec2 anchor_point_;
  Vec2 anchor_in_points_;
  Size content_size_;
  bool ignore_anchor_ = false;
  bool visible_ = true;
  Color3B color_;
  std::uint8_t opacity_ = 255;

  mutable Mat4 transform_;
  mutable bool transform_dirty_ = true;
  Mat4 world_transform_;           // as of the last visit
  bool transform_updated_ = true;  // since the last visit

  bool running_ = false;
  Scheduler* scheduler_ = nullptr;
};

}  // namespace engine
