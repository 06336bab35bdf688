/*
 * Keeps one resource name for a group of art font labels and passes it to them, both when the name
 * changes and when a label is added.
 */
#include "gui/sprites/art_font_batch_node.h"

#include "gui/sprites/label_art_font.h"

namespace gui {

ArtFontBatchNode* ArtFontBatchNode::createWithSpriteFile(const char* res_name) {
  auto* n = new ArtFontBatchNode;
  if (!n->init()) {
    delete n;
    return nullptr;
  }
  n->setResource(res_name);
  n->autorelease();
  return n;
}

void ArtFontBatchNode::setResource(const char* res_name) {
  res_name_ = res_name ? res_name : "";
  // An empty name is stored but not passed on, so labels keep the resource they have.
  if (res_name_.empty()) return;
  for (engine::Node* child : getChildren()) {
    if (auto* l = dynamic_cast<LabelArtFont*>(child)) l->setResource(res_name_.c_str());
  }
}

void ArtFontBatchNode::addChild(engine::Node* child, int local_z_order) {
  engine::Node::addChild(child, local_z_order);
  auto* l = dynamic_cast<LabelArtFont*>(child);
  if (l && !res_name_.empty() && !l->getResCsprite()) l->setResource(res_name_.c_str());
}

}  // namespace gui
