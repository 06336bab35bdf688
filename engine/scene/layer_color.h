// LayerColor: a node filling its content rectangle with its colour and opacity.
#pragma once

#include "engine/scene/node.h"

namespace engine {

class LayerColor : public Node {
 public:
  // Autoreleased; the size defaults to the director's window size.
  static LayerColor* create(const Color4B& color);
  static LayerColor* create(const Color4B& color, float width, float height);

  void draw(Renderer* renderer, const Mat4& transform, std::uint32_t flags) override;

 protected:
  LayerColor() = default;
  ~LayerColor() override = default;
};

}  // namespace engine
