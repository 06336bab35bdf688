#include "engine/scene/sprite.h"

#include "engine/base/director.h"
#include "engine/math/mat4.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/renderer/texture_cache.h"

namespace engine {

Sprite* Sprite::create() {
  auto* s = new Sprite;
  s->autorelease();
  return s;
}

Sprite* Sprite::create(const std::string& filename) {
  Texture2D* tex = Director::getInstance()->getTextureCache()->addImage(filename);
  return tex ? createWithTexture(tex) : nullptr;
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
  if (!texture) return nullptr;
  return createWithTexture(texture, Rect(0.0f, 0.0f, float(texture->getPixelsWide()),
                                         float(texture->getPixelsHigh())));
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect) {
  Sprite* s = create();
  s->setTexture(texture);
  s->setTextureRect(rect);
  return s;
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
  if (!frame) return nullptr;
  Sprite* s = create();
  s->setSpriteFrame(frame);
  return s;
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
  if (!frame) {
    setTexture(nullptr);
    rotated_ = false;
    return;
  }
  setTexture(frame->getTexture());
  rotated_ = frame->isRotated();
  setTextureRect(frame->getRect());
}

Sprite::Sprite() { setAnchorPoint(Vec2(0.5f, 0.5f)); }

Sprite::~Sprite() { safeRelease(texture_); }

void Sprite::setTexture(Texture2D* texture) {
  if (texture == texture_) return;
  if (texture) texture->retain();
  safeRelease(texture_);
  texture_ = texture;
}

void Sprite::setTextureRect(const Rect& rect) {
  texture_rect_ = rect;
  setContentSize(rect.size);
}

void Sprite::draw(Renderer* renderer, const Mat4& transform, std::uint32_t) {
  if (!renderer || !texture_) return;
  const Size& size = getContentSize();
  Rect quad(0.0f, 0.0f, size.width, size.height);
  Mat4 t = transform;
  // Flipping mirrors the quad inside its own rectangle.
  if (flipped_x_ || flipped_y_) {
    t = t * Mat4::translation(flipped_x_ ? size.width : 0.0f, flipped_y_ ? size.height : 0.0f) *
        Mat4::scale(flipped_x_ ? -1.0f : 1.0f, flipped_y_ ? -1.0f : 1.0f);
  }
  const Color3B& c = getColor();
  renderer->setBlendFunc(blend_);
  renderer->drawTexturedQuad(t, quad, texture_, texture_rect_,
                             Color4F(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f,
                                     getOpacity() / 255.0f),
                             rotated_);
}

}  // namespace engine
