// GameScene: the one scene the game world is drawn in. Its only children are numbered render
// groups (RenderGroup), drawn in ascending id; every world node is placed with
// addToRenderGroup(node, id), and a plain addChild is refused with a log line.
//
// What it owns: the world camera and the UI camera; the render groups (children of the scene,
// and held in a map by id for the scene's whole life); the visible world rectangle of the last
// frame drawn; the deferred pick query (pending flag, world point, mask kept in the scene's own
// pick type) and its answer list; the script pick handler (a function handle, released with the
// scene).
//
// Groups made at construction:
//   id   sort  depth  camera   use
//   30   no    0      world    the ground
//   100  yes   0      UI       UI
//   101  yes   0      UI       UI
//   91   no    1      world    the map's particle effects
//   40   no    0      world
// any other id is made on first use with sort on, depth mode 1 and the world camera.
//
// One frame (visit):
//   1. T = parent transform x world view; the visible world rectangle is what T and the
//      projection P show: d = -T.tz for a 3-D projection, else 1; hx = d / P[0][0],
//      hy = d / P[1][1]; the rectangle runs from (-T.tx - hx, -T.ty - hy) to (hx - T.tx,
//      hy - T.ty). The engine's 2-D projection has its origin at the lower left while the
//      cameras look at the middle of the screen, so groups are drawn shifted by half the
//      window on top of their camera's view; and since both projections stand at the
//      engine's eye distance themselves, the view is taken with its eye on the z = 0 plane.
//   2. cull dirty = the world camera's changed flag; when set the flag is lowered and the
//      renderer gets the world view matrix.
//   3. the groups in id order: previsit (depth from position), then the visit, world groups
//      with the pick state (culling against the visible rectangle, deferred picks), groups
//      with their own camera with that camera's view. A group whose transform differs from
//      the one it was last drawn with tells its subtree so.
// afterDraw (after the renderer drew the frame) answers a pending deferred query.
//
// Touches follow the same order: the scene gives the touch dispatcher its child order hook,
// so the node drawn on top (a UI group over the map, lower on the map within a depth-sorted
// group) is asked first.
//
// Coordinates: screen from the top left of the visible area, y down; world y up; UI centred
// on the screen, y up, moved by group 100's camera.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/math/mat4.h"
#include "engine/math/rect.h"
#include "engine/math/vec2.h"
#include "engine/scene/pick_state.h"
#include "engine/scene/scene.h"

namespace world {

class Camera;
class RenderGroup;

class GameScene : public engine::Scene {
 public:
  static constexpr int kGroundGroup = 30;
  static constexpr int kObjectGroup = 40;
  static constexpr int kEffectGroup = 91;
  static constexpr int kUIGroup = 100;
  static constexpr int kUITopGroup = 101;

  // Autoreleased; content size the window size, anchor point (0.5, 0.5).
  static GameScene* create();
  GameScene();
  bool init() override;

  Camera* getCamera() const { return camera_; }
  Camera* getUICamera() const { return ui_camera_; }

  RenderGroup* getRenderGroup(int id) const;
  RenderGroup* ensureRenderGroup(int id);
  void addToRenderGroup(engine::Node* node, int id);

  // Refused: "GameScene::addChild is not avaliable, please call GameScene::addToRenderGroup".
  void addChild(engine::Node* child) override;
  void addChild(engine::Node* child, int local_z_order) override;
  void addChild(engine::Node* child, int local_z_order, int tag) override;
  void addChild(engine::Node* child, int local_z_order, const std::string& name) override;

  engine::Vec2 screenToWorld(float x, float y) const;
  engine::Vec2 worldToScreen(float x, float y) const;
  // (0, 0) when group 100 is missing.
  engine::Vec2 screenToUI(float x, float y) const;
  engine::Vec2 uiToScreen(float x, float y) const;
  engine::Vec2 worldToUI(float x, float y) const;
  engine::Vec2 uiToWorld(float x, float y) const;

  // (0, 0, 16383, 16383) until the first frame is drawn.
  const engine::Rect& GetVisibleWorldRect() const { return visible_rect_; }
  // The visible rectangle moved to the world camera's eye (before the next frame shows it).
  engine::Rect GetNewVisibleRect() const;

  // Immediate picking: the nodes of the groups in a depth mode other than 0 under the screen
  // point, by local z-order ascending. The integer is not used.
  void intersectQuery(float x, float y, std::vector<engine::Node*>& out, int unused) const;
  // Deferred picking: answered by the next drawn frame (afterDraw). A mask of 0 is ignored.
  void asyncIntersectQuery(float x, float y, std::uint32_t mask);
  // Called while drawing for each drawn node under the query point whose pick type shares a
  // bit with the mask.
  void pushIntersect(engine::Node* node);
  bool isInQuery() const { return query_pending_; }
  bool isCullDirty() const { return cull_dirty_; }
  const engine::Vec2& getQueryPoint() const { return query_point_; }
  const std::vector<engine::Node*>& getPickList() const { return pick_list_; }

  void preDraw() {}
  void afterDraw() override;
  // The script function (handle) told of each deferred pick: with the pick info of the best
  // node, or with no argument when nothing was under the point. The scene owns the handle.
  void setPickHandler(int handler);
  int getPickHandler() const { return pick_handler_; }

  void visit(engine::VisitContext& context, const engine::Mat4& parent_transform,
             std::uint32_t parent_flags) override;
  using engine::Node::visit;

 protected:
  ~GameScene() override;

 private:
  struct GroupState {
    RenderGroup* group;
    engine::Mat4 last_transform;
    bool drawn = false;
  };
  RenderGroup* makeGroup(int id, bool sort, int depth_mode, bool ui);
  // The groups the next visit draws, in its order (the children sorted, then those that are
  // this scene's groups), appended to `out`.
  template <class T>
  void collectDrawnGroups(std::vector<T*>* out);
  // The touch dispatcher's child order hook: the scene's groups as they are drawn, a group's
  // children as its last frame sorted them.
  static bool childDrawOrder(engine::Node* node, std::vector<engine::Node*>* out);
  void attachGroup(RenderGroup* group);
  static bool ZOrderCompare(const engine::Node* a, const engine::Node* b);

  Camera* camera_ = nullptr;
  Camera* ui_camera_ = nullptr;
  engine::Rect visible_rect_{0.0f, 0.0f, 16383.0f, 16383.0f};
  bool cull_dirty_ = true;
  bool query_pending_ = false;
  engine::Vec2 query_point_;
  std::vector<engine::Node*> pick_list_;
  int pick_handler_ = 0;
  std::unordered_map<int, GroupState> groups_;
  engine::PickState pick_state_;
  std::vector<RenderGroup*> drawing_;  // the groups of the frame being drawn, reused
  bool adding_group_ = false;
};

}  // namespace world
