// Scene: the root of a drawn tree. Its content size is the director's window size; its
// position places its lower-left corner (the anchor point is ignored).
#pragma once

#include "engine/scene/node.h"

namespace engine {

class Scene : public Node {
 public:
  // Autoreleased.
  static Scene* create();
  bool init() override;
  // Called by the director after each frame of this scene has been drawn.
  virtual void afterDraw() {}

 protected:
  Scene();
  ~Scene() override;
};

}  // namespace engine
