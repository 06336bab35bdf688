// RenderGroup: one numbered layer of the game scene. The scene's only children are render
// groups, drawn in ascending id; a group holds the world's nodes of one kind (ground, objects,
// effects, UI).
//
// Depth from map position (previsit, when the group's depth mode is not 0): each visible child
// in depth mode 1 (every frame) or 2 (once, then -1) gets the local z-order
//   z = (int(x) + 0x3FFF) | ((0xC000 - int(y)) << 16)      (32-bit two's complement)
// so that, within x -16383 ... 49152 and y -16383 ... 16384, a child lower on the map draws in
// front and, on one row, a child further right draws in front. The z-order is set in place
// (Node::setLocalZOrderInPlace), and a group that sorts its children re-sorts them with a
// stable insertion sort: the order hardly changes between frames, so that is near linear.
//
// A group with its own camera (the UI groups) is drawn with that camera's view instead of the
// world camera's. Main thread only.
#pragma once

#include <vector>

#include "engine/math/vec2.h"
#include "engine/scene/node.h"

namespace world {

class Camera;

class RenderGroup : public engine::Node {
 public:
  // Autoreleased; sort children on, depth mode 1, world camera.
  static RenderGroup* create(int id);

  int getId() const { return id_; }
  void setSortChildren(bool sort) { sort_children_ = sort; }
  bool isSortChildren() const { return sort_children_; }
  void setGroupDepthMode(int mode) { depth_mode_ = mode; }
  int getGroupDepthMode() const { return depth_mode_; }

  // The child takes the group's depth mode, then joins as usual.
  using engine::Node::addChild;
  void addChild(engine::Node* child, int local_z_order) override;

  // Ignores none and the camera already set.
  void setCamera(Camera* camera);
  Camera* getCamera() const { return camera_; }

  // Depth from position for the children (see above); the scene calls it before the group is
  // drawn.
  void previsit();
  void sortAllChildren() override;

  // Appends the children in a depth mode other than 0 whose bounding box holds the point, in
  // child order (nothing when the group's depth mode is 0).
  void IntersectQuery(const engine::Vec2& point, std::vector<engine::Node*>& out) const;

  static int depthOf(float x, float y);

 protected:
  explicit RenderGroup(int id);
  ~RenderGroup() override;

 private:
  int id_;
  bool sort_children_ = true;
  int depth_mode_ = 1;
  Camera* camera_ = nullptr;
};

}  // namespace world
