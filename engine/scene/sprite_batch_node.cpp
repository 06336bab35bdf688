/*
 * Replaces the usual visit of children with one that copies their quads into a single array. Each
 * child's own transform is applied to its vertices on the CPU, while the batch's transform is left
 * to the command. The sprites' own draw() is not called from here, so their hooks, blend functions
 * and program states have no effect.
 */
#include "engine/scene/sprite_batch_node.h"

#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/renderer/texture2d.h"
#include "engine/renderer/texture_cache.h"
#include "engine/scene/sprite.h"
#include "engine/scene/visit_context.h"

namespace engine {

SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, std::size_t capacity) {
  if (!texture) return nullptr;
  auto* b = new SpriteBatchNode;
  texture->retain();
  b->texture_ = texture;
  if (texture->hasPremultipliedAlpha()) b->blend_ = Renderer::kAlphaPremultiplied;
  b->quads_.reserve(capacity);
  b->autorelease();
  return b;
}

SpriteBatchNode* SpriteBatchNode::create(const std::string& file, std::size_t capacity) {
  return createWithTexture(Director::getInstance()->getTextureCache()->addImage(file), capacity);
}

SpriteBatchNode::~SpriteBatchNode() { safeRelease(texture_); }

void SpriteBatchNode::addChild(Node* child, int local_z_order) {
  // visit() casts children to Sprite without checking and depends on this test.
  auto* sprite = dynamic_cast<Sprite*>(child);
  if (!sprite || sprite->getTexture() != texture_) {
    log("SpriteBatchNode: only sprites of the batch's texture can be added");
    return;
  }
  Node::addChild(child, local_z_order);
}

void SpriteBatchNode::visit(VisitContext& context, const Mat4& parent_transform, std::uint32_t) {
  if (!isVisible() || !context.renderer) return;
  sortAllChildren();
  quads_.clear();
  for (Node* child : children_) {
    if (!child->isVisible()) continue;
    auto* sprite = static_cast<Sprite*>(child);
    if (sprite->getTexture() != texture_) continue;  // its frame changed to another texture
    const Mat4& m = sprite->getNodeToParentTransform();
    // A copy, because the corners are moved below and the sprite's cached quad must stay in its
    // own space.
    V3F_C4B_T2F_Quad q = sprite->getQuad();
    V3F_C4B_T2F* corners[] = {&q.bl, &q.br, &q.tl, &q.tr};
    for (V3F_C4B_T2F* v : corners) {
      // Both are saved first, as the new y still needs the old x.
      const float x = v->x, y = v->y;
      v->x = m.m[0] * x + m.m[4] * y + m.m[12];
      v->y = m.m[1] * x + m.m[5] * y + m.m[13];
    }
    quads_.push_back(q);
  }
  if (quads_.empty()) return;
  // Excludes the children's transforms, which are already in the vertices.
  const Mat4 world = parent_transform * getNodeToParentTransform();
  command_.init(getGlobalZOrder(), texture_, context.renderer->getDefaultState(texture_), blend_,
                quads_.data(), quads_.size(), world, texture_->getAlphaTexture());
  context.renderer->addCommand(&command_);
}

}  // namespace engine
