/*
 * Draws the world through numbered groups, and converts coordinates and answers picks from what
 * the last drawn frame showed. Each visit stores the visible rectangle that the screen and world
 * conversions and both kinds of pick rely on, then hands the world groups the pick state. During
 * the draw pushIntersect gathers candidates, and afterDraw reports the best one to the script and
 * empties the list. The map of groups by id decides whether a child counts as a group. The touch
 * hook and visit share one walk over the children, so touch and draw order agree.
 */
#include "world/scene/game_scene.h"

#include <algorithm>

#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/event/touch_dispatcher.h"
#include "engine/renderer/renderer.h"
#include "engine/scene/visit_context.h"
#include "engine/script/script_engine.h"
#include "world/scene/camera.h"
#include "world/scene/render_group.h"

namespace world {

namespace {

// The view with its eye moved to z = 0: view x translate(0, 0, eye z).
engine::Mat4 onPlane(const engine::Mat4& view, float eye_z) {
  return view * engine::Mat4::translation(0.0f, 0.0f, eye_z);
}

const char* const kAddChildRefused =
    "GameScene::addChild is not avaliable, please call GameScene::addToRenderGroup";

}  // namespace

GameScene* GameScene::create() {
  auto* s = new GameScene;
  if (!s->init()) {
    delete s;
    return nullptr;
  }
  s->autorelease();
  return s;
}

GameScene::GameScene() : groups_(11) {
  // Both cameras start with the reference that new gives, which the destructor releases; a group
  // using the UI camera retains it for itself.
  camera_ = new Camera;
  ui_camera_ = new Camera;
  pick_state_.active = true;
  pick_state_.push_intersect = [this](engine::Node* node) { pushIntersect(node); };
}

GameScene::~GameScene() {
  if (pick_handler_ && engine::ScriptEngine::hasInstance())
    engine::ScriptEngine::getInstance()->releaseFunctionHandle(pick_handler_);
  camera_->release();
  ui_camera_->release();
  for (auto& entry : groups_) entry.second.group->release();
  groups_.clear();
}

bool GameScene::init() {
  if (!engine::Scene::init()) return false;
  setAnchorPoint(engine::Vec2(0.5f, 0.5f));
  engine::TouchDispatcher::setChildOrderHook(&GameScene::childDrawOrder);
  // A second init, which scripts can call, finds the groups in place and makes no duplicates.
  if (groups_.empty()) {
    makeGroup(kGroundGroup, false, 0, false);
    makeGroup(kUIGroup, true, 0, true);
    makeGroup(kUITopGroup, true, 0, true);
    makeGroup(kEffectGroup, false, 1, false);
    makeGroup(kObjectGroup, false, 0, false);
  }
  return true;
}

RenderGroup* GameScene::makeGroup(int id, bool sort, int depth_mode, bool ui) {
  RenderGroup* group = RenderGroup::create(id);
  group->setSortChildren(sort);
  group->setGroupDepthMode(depth_mode);
  if (ui) {
    group->setCamera(ui_camera_);
    group->setScale(1.0f);
  }
  group->retain();  // groups live as long as the scene, also when taken out of it
  attachGroup(group);
  // drawn starts false, so the first visit marks the group's transform dirty whatever the stored
  // matrix holds.
  groups_.emplace(id, GroupState{group, engine::Mat4(), false});
  return group;
}

// The id serves as z-order, which gives the ascending draw order, and as tag, by which the group
// is later found in the map. The flag is up only during this call and lets through an addChild
// overload of this class that the node's code may call back into.
void GameScene::attachGroup(RenderGroup* group) {
  adding_group_ = true;
  engine::Node::addChild(group, group->getId(), group->getId());
  adding_group_ = false;
}

RenderGroup* GameScene::getRenderGroup(int id) const {
  auto it = groups_.find(id);
  return it == groups_.end() ? nullptr : it->second.group;
}

RenderGroup* GameScene::ensureRenderGroup(int id) {
  if (RenderGroup* g = getRenderGroup(id)) {
    if (!g->getParent()) attachGroup(g);  // a script took it out of the scene
    return g;
  }
  return makeGroup(id, true, 1, false);
}

void GameScene::addToRenderGroup(engine::Node* node, int id) {
  if (!node) return;
  ensureRenderGroup(id)->addChild(node);
}

void GameScene::addChild(engine::Node* child) { addChild(child, 0); }
void GameScene::addChild(engine::Node* child, int local_z_order, int) {
  addChild(child, local_z_order);
}
void GameScene::addChild(engine::Node* child, int local_z_order, const std::string&) {
  addChild(child, local_z_order);
}
void GameScene::addChild(engine::Node* child, int local_z_order) {
  if (adding_group_) {
    engine::Node::addChild(child, local_z_order);
    return;
  }
  engine::log("%s", kAddChildRefused);
}

// ---- coordinates ----

engine::Vec2 GameScene::screenToWorld(float x, float y) const {
  const engine::Rect& r = visible_rect_;
  // World y runs up while screen y runs down, so y is measured from the top edge: with a rectangle
  // at (100, 50) of size 800 x 600, screen (0, 0) gives world (100, 650).
  return engine::Vec2(r.origin.x + x, r.origin.y + r.size.height - y);
}

engine::Vec2 GameScene::worldToScreen(float x, float y) const {
  const engine::Rect& r = visible_rect_;
  return engine::Vec2(x - r.origin.x, r.origin.y + r.size.height - y);
}

engine::Vec2 GameScene::screenToUI(float x, float y) const {
  RenderGroup* ui = getRenderGroup(kUIGroup);
  if (!ui || !ui->getCamera()) return engine::Vec2();
  const engine::Mat4& v = ui->getCamera()->getViewMatrix();
  const engine::Rect& r = visible_rect_;
  // Only the translation of the UI view enters. With it at zero and an 800 x 600 area, screen (0,
  // 0) becomes (-400, 300) and the middle (400, 300) becomes (0, 0); uiToScreen undoes this.
  return engine::Vec2(-v.m[12] - r.size.width / 2 + x, -v.m[13] + r.size.height / 2 - y);
}

engine::Vec2 GameScene::uiToScreen(float x, float y) const {
  RenderGroup* ui = getRenderGroup(kUIGroup);
  if (!ui || !ui->getCamera()) return engine::Vec2();
  const engine::Mat4& v = ui->getCamera()->getViewMatrix();
  const engine::Rect& r = visible_rect_;
  return engine::Vec2(x + v.m[12] + r.size.width / 2, -y - v.m[13] + r.size.height / 2);
}

engine::Vec2 GameScene::worldToUI(float x, float y) const {
  const engine::Vec2 s = worldToScreen(x, y);
  return screenToUI(s.x, s.y);
}

engine::Vec2 GameScene::uiToWorld(float x, float y) const {
  const engine::Vec2 s = uiToScreen(x, y);
  return screenToWorld(s.x, s.y);
}

engine::Rect GameScene::GetNewVisibleRect() const {
  // The size is still the last frame's, only the position is new: eye (500, 300) with 800 x 600
  // puts the origin at (100, 0).
  const engine::Vec3& eye = camera_->getEye();
  const engine::Rect& r = visible_rect_;
  return engine::Rect(eye.x - r.size.width / 2, eye.y - r.size.height / 2, r.size.width,
                      r.size.height);
}

// ---- picking ----

bool GameScene::ZOrderCompare(const engine::Node* a, const engine::Node* b) {
  return a->getLocalZOrder() < b->getLocalZOrder();
}

void GameScene::intersectQuery(float x, float y, std::vector<engine::Node*>& out, int) const {
  const engine::Vec2 point = screenToWorld(x, y);
  for (engine::Node* child : children_) {
    auto it = groups_.find(child->getTag());
    if (it != groups_.end() && it->second.group == child)
      it->second.group->IntersectQuery(point, out);
  }
  // Sorts the whole vector, including entries the caller left in it. The topmost node ends up
  // last; nodes of equal z-order come in no fixed order.
  std::sort(out.begin(), out.end(), ZOrderCompare);
}

// The point becomes a world point now, through the last frame's rectangle, so a camera move before
// the next draw does not shift it. Another call before that draw replaces both point and mask.
void GameScene::asyncIntersectQuery(float x, float y, std::uint32_t mask) {
  if (mask == 0) return;
  setPickType(mask);
  query_pending_ = true;
  query_point_ = screenToWorld(x, y);
}

// Without a script handler all candidates are kept as a heap with the highest z-order at the
// front. With one, the list holds a single node, the best so far, so afterDraw can read the front
// either way.
void GameScene::pushIntersect(engine::Node* node) {
  if (!node) return;
  if (!pick_handler_) {
    pick_list_.push_back(node);
    std::push_heap(pick_list_.begin(), pick_list_.end(), ZOrderCompare);
    return;
  }
  if (pick_list_.empty()) {
    pick_list_.push_back(node);
    return;
  }
  // Within one pick type the higher z-order wins and a tie keeps the earlier node. Across types
  // z-order does not count: with the scene's pick info at 2, a node of type 2 replaces a best of
  // type 1, but not the reverse.
  engine::Node*& best = pick_list_.front();
  if (node->getPickType() == best->getPickType()) {
    if (node->getLocalZOrder() > best->getLocalZOrder()) best = node;
  } else if ((node->getPickType() & std::uint32_t(getPickInfo())) != 0) {
    best = node;
  }
}

void GameScene::afterDraw() {
  if (!query_pending_) return;
  // Lowered before the handler runs, so a query the handler itself starts stays pending for the
  // next frame.
  query_pending_ = false;
  if (pick_handler_ && engine::ScriptEngine::hasInstance()) {
    engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
    int args = 0;
    if (!pick_list_.empty()) {
      script->pushInt(pick_list_.front()->getPickInfo());
      args = 1;
    }
    script->executeFunctionByHandle(pick_handler_, args);
  }
  pick_list_.clear();
}

void GameScene::setPickHandler(int handler) {
  // Releasing on an equal handle would drop the very function that is to stay in use.
  if (handler == pick_handler_) return;
  if (pick_handler_ && engine::ScriptEngine::hasInstance())
    engine::ScriptEngine::getInstance()->releaseFunctionHandle(pick_handler_);
  pick_handler_ = handler;
}

// ---- drawing ----

template <class T>
void GameScene::collectDrawnGroups(std::vector<T*>* out) {
  // Sorting here lets a touch between frames see groups in the order the next visit will draw
  // them.
  sortAllChildren();
  for (engine::Node* child : children_) {
    auto it = groups_.find(child->getTag());
    if (it == groups_.end() || it->second.group != child) continue;
    out->push_back(it->second.group);
  }
}

bool GameScene::childDrawOrder(engine::Node* node, std::vector<engine::Node*>* out) {
  if (auto* scene = dynamic_cast<GameScene*>(node)) {
    scene->collectDrawnGroups(out);
    return true;
  }
  if (auto* group = dynamic_cast<RenderGroup*>(node)) {
    // A group draws nothing itself; its children stand as its last frame sorted them. A
    // child added since then, not drawn yet, comes last (asked first) until the next frame
    // sorts it in.
    *out = group->getChildren();
    return true;
  }
  return false;
}

void GameScene::visit(engine::VisitContext& context, const engine::Mat4& parent_transform,
                      std::uint32_t parent_flags) {
  // A hidden scene keeps its last rectangle and any pending query, and the camera's changed flag
  // stays up until a visible frame takes it.
  if (!isVisible()) return;
  engine::Director* director = engine::Director::getInstance();
  // Must come before the changed flag is read below: a rebuild of the matrix raises that flag, and
  // this frame has to see it.
  const engine::Mat4& view = camera_->getViewMatrix();
  const engine::Mat4 t = parent_transform * view;
  const engine::Mat4& p = director->getMatrix(engine::Director::MatrixStack::kProjection);
  const float d = director->getProjection() == engine::Director::Projection::k3D ? -t.m[14] : 1.0f;
  const float hx = d / p.m[0];
  const float hy = d / p.m[5];
  // For a 3-D projection with T.tz = -1000, P[0][0] = 2 and T.tx = -300, hx is 500, so the
  // rectangle runs in x from -200 to 800.
  visible_rect_ = engine::Rect(-t.m[12] - hx, -t.m[13] - hy, 2.0f * hx, 2.0f * hy);

  pick_state_.query_pending = query_pending_;
  pick_state_.query_point = query_point_;
  pick_state_.visible_world_rect = visible_rect_;
  pick_state_.query_mask = getPickType();

  cull_dirty_ = camera_->getUpdateFlag();
  if (cull_dirty_) {
    camera_->setUpdateFlag(false);
    if (context.renderer) context.renderer->setWorldViewMatrix(view);
  }

  const engine::Size win = director->getWinSize();
  const engine::Mat4 centre =
      parent_transform * engine::Mat4::translation(win.width / 2, win.height / 2);
  // The engine's projections stand at their own eye distance, so groups are drawn with the
  // eye on the z = 0 plane (the 3-D projection would otherwise see the world twice as far).
  const engine::Mat4 world = centre * onPlane(view, camera_->getEye().z);

  drawing_.clear();
  collectDrawnGroups(&drawing_);
  // A draw may take a group away; it stays alive until the loop is done.
  for (RenderGroup* group : drawing_) group->retain();
  const engine::PickState* outer_pick = context.pick;
  for (RenderGroup* group : drawing_) {
    // A group taken out of the scene during this loop is still in the map, so it is drawn to the
    // end of this frame.
    auto found = groups_.find(group->getId());
    if (found == groups_.end() || found->second.group != group) continue;
    GroupState& state = found->second;
    // Writes z-orders from positions, so it has to run before the visit that draws the children by
    // them.
    group->previsit();
    std::uint32_t flags = parent_flags;
    engine::Mat4 transform;
    if (Camera* own = group->getCamera()) {
      // Read before getViewMatrix, whose rebuild leaves the camera clean.
      if (own->isDirty()) flags |= engine::Node::kFlagTransformDirty;
      transform = centre * onPlane(own->getViewMatrix(), own->getEye().z);
      context.pick = nullptr;  // UI coordinates are not world coordinates
    } else {
      if (cull_dirty_) flags |= engine::Node::kFlagTransformDirty;
      transform = world;
      context.pick = &pick_state_;
    }
    // A camera shared by several groups is clean again for the second one: compare.
    if (!state.drawn || state.last_transform != transform)
      flags |= engine::Node::kFlagTransformDirty;
    state.last_transform = transform;
    state.drawn = true;
    group->visit(context, transform, flags);
  }
  // The context belongs to the caller, so its own pick state is put back after the groups have
  // swapped it.
  context.pick = outer_pick;
  for (RenderGroup* group : drawing_) group->release();
  drawing_.clear();
}

}  // namespace world
