/*
 * Builds a solid rectangle whose four vertices are rewritten on each draw from the node's current
 * colour, opacity and content size, so the inherited setters need no extra step to change the
 * picture.
 */
#include "engine/scene/layer_color.h"

#include "engine/base/director.h"
#include "engine/renderer/renderer.h"

namespace engine {

LayerColor* LayerColor::create(const Color4B& color) {
  Size s = Director::getInstance()->getWinSize();
  return create(color, s.width, s.height);
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height) {
  auto* l = new LayerColor;
  l->setColor(Color3B(color.r, color.g, color.b));
  l->setOpacity(color.a);
  l->setContentSize(Size(width, height));
  l->autorelease();
  return l;
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, std::uint32_t) {
  if (!renderer) return;
  const Color3B& c = getColor();
  const Size& s = getContentSize();
  V3F_C4B_T2F* corners[] = {&quad_.bl, &quad_.br, &quad_.tl, &quad_.tr};
  for (V3F_C4B_T2F* v : corners) {
    v->r = c.r;
    v->g = c.g;
    v->b = c.b;
    v->a = getOpacity();
  }
  quad_.bl.x = quad_.tl.x = 0.0f;
  quad_.br.x = quad_.tr.x = s.width;
  quad_.bl.y = quad_.br.y = 0.0f;
  quad_.tl.y = quad_.tr.y = s.height;
  // The renderer draws queued commands at the end of the frame, after draw() has returned, so the
  // command and its quad are members and not locals.
  command_.init(getGlobalZOrder(), nullptr, renderer->getDefaultState(nullptr),
                Renderer::kAlphaNonPremultiplied, &quad_, 1, transform);
  renderer->addCommand(&command_);
}

}  // namespace engine
