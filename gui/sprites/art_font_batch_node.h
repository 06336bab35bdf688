// ArtFontBatchNode: a node holding many LabelArtFont children of one csprite resource (the
// damage numbers over a fight). setResource gives the resource to the node and to every art
// font label among its children; labels added later take it when they have none.
// Main thread only.
#pragma once

#include <string>

#include "engine/scene/node.h"

namespace gui {

class ArtFontBatchNode : public engine::Node {
 public:
  static ArtFontBatchNode* createWithSpriteFile(const char* res_name);

  void setResource(const char* res_name);
  const std::string& getResource() const { return res_name_; }
  void addChild(engine::Node* child, int local_z_order) override;
  using engine::Node::addChild;

 protected:
  ArtFontBatchNode() = default;

 private:
  std::string res_name_;
};

}  // namespace gui
