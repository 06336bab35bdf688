// SpriteBatchNode: draws its sprite children, all of one texture, as a single quad command.
// Only direct children are drawn, each with its own transform, colour, flips and frame;
// children of those children are not drawn. A child that is not a sprite of the batch's
// texture is refused (logged). Visible children are gathered in child order every frame into
// an array that only grows, so a steady scene allocates nothing.
#pragma once

#include <string>
#include <vector>

#include "engine/renderer/quad_command.h"
#include "engine/renderer/renderer.h"
#include "engine/scene/node.h"

namespace engine {

class Texture2D;

class SpriteBatchNode : public Node {
 public:
  // Autoreleased; null without a texture (or when the file cannot be read).
  static SpriteBatchNode* createWithTexture(Texture2D* texture, std::size_t capacity = 29);
  static SpriteBatchNode* create(const std::string& file, std::size_t capacity = 29);

  Texture2D* getTexture() const { return texture_; }
  void setBlendFunc(const Renderer::BlendFunc& blend) { blend_ = blend; }
  const Renderer::BlendFunc& getBlendFunc() const { return blend_; }

  using Node::addChild;
  void addChild(Node* child, int local_z_order) override;

  using Node::visit;
  void visit(VisitContext& context, const Mat4& parent_transform,
             std::uint32_t parent_flags) override;

 protected:
  SpriteBatchNode() = default;
  ~SpriteBatchNode() override;

 private:
  Texture2D* texture_ = nullptr;  // retained
  Renderer::BlendFunc blend_ = Renderer::kAlphaNonPremultiplied;
  std::vector<V3F_C4B_T2F_Quad> quads_;
  QuadCommand command_;
};

}  // namespace engine
