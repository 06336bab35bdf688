/*
 * Holds the nodes of one numbered layer and turns their map positions into draw order. A child
 * takes the group's depth mode on being added; previsit then rewrites z-orders from positions
 * before the scene visits the group, and sortAllChildren arranges the children by them. Depth mode
 * 0 switches off both this and picking.
 */
#include "world/scene/render_group.h"

#include <cstdint>

#include "engine/base/director.h"
#include "world/scene/camera.h"

namespace world {

RenderGroup* RenderGroup::create(int id) {
  auto* g = new RenderGroup(id);
  g->autorelease();
  return g;
}

RenderGroup::RenderGroup(int id) : id_(id) {
  setContentSize(engine::Director::getInstance()->getVisibleSize());
}

RenderGroup::~RenderGroup() {
  if (camera_) camera_->release();
}

void RenderGroup::addChild(engine::Node* child, int local_z_order) {
  // A child placed elsewhere is refused by the node and keeps its mode.
  if (child && !child->getParent()) child->setDepthMode(depth_mode_);
  engine::Node::addChild(child, local_z_order);
}

// Null is ignored, so a group given its own camera cannot go back to the world camera this way.
void RenderGroup::setCamera(Camera* camera) {
  if (!camera || camera == camera_) return;
  camera->retain();
  if (camera_) camera_->release();
  camera_ = camera;
}

// Row in the high half, column in the low: (100, 200) gives 0xBF384063, and a smaller y or, in the
// same row, a larger x gives a higher value, drawn later. The order holds for y from -16383 to
// 16384 and x from -16383 to 49152; beyond that the halves wrap or overlap.
int RenderGroup::depthOf(float x, float y) {
  const auto xi = std::uint32_t(std::int32_t(x));
  const auto yi = std::uint32_t(std::int32_t(y));
  return std::int32_t((xi + 0x3FFFu) | ((0xC000u - yi) << 16));
}

void RenderGroup::previsit() {
  if (depth_mode_ == 0) return;
  for (engine::Node* child : children_) {
    const int mode = child->getDepthMode();
    if (!child->isVisible() || mode <= 0) continue;
    const engine::Vec2& p = child->getPosition();
    child->setLocalZOrderInPlace(depthOf(p.x, p.y));
    // Mode 2 is placed once, when first visible; at -1 it keeps that z-order but can still be
    // picked.
    if (mode == 2) child->setDepthMode(-1);
  }
}

void RenderGroup::sortAllChildren() {
  if (!sort_children_) {
    engine::Node::sortAllChildren();
    return;
  }
  if (!isReorderDirty()) return;
  // Stable insertion sort by local z-order: equal values keep their order.
  for (std::size_t i = 1; i < children_.size(); ++i) {
    engine::Node* moving = children_[i];
    const int z = moving->getLocalZOrder();
    std::size_t j = i;
    while (j > 0 && children_[j - 1]->getLocalZOrder() > z) {
      children_[j] = children_[j - 1];
      --j;
    }
    children_[j] = moving;
  }
  setReorderDirty(false);
}

void RenderGroup::IntersectQuery(const engine::Vec2& point, std::vector<engine::Node*>& out) const {
  if (depth_mode_ == 0) return;
  for (engine::Node* child : children_) {
    if (child->getDepthMode() != 0 && child->getBoundingBox().containsPoint(point))
      out.push_back(child);
  }
}

}  // namespace world
