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
  renderer->setBlendFunc(Renderer::kAlphaNonPremultiplied);
  renderer->drawSolidQuad(transform, Rect(0.0f, 0.0f, s.width, s.height),
                          Color4F(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, getOpacity() / 255.0f));
}

}  // namespace engine
