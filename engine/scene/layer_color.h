// LayerColor: a node filling its content rectangle with its colour and opacity, as one quad
// command drawn with the untextured colour program.
#pragma once

#include "engine/renderer/quad_command.h"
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

 private:
  V3F_C4B_T2F_Quad quad_{};
  QuadCommand command_;
};

}  // namespace engine
