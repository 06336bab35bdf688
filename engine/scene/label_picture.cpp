#include "engine/scene/label_picture.h"

#include "engine/base/director.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/sprite.h"

namespace engine {
namespace {
bool g_shared = true;
}

void LabelPicture::setShared(bool shared) { g_shared = shared; }
bool LabelPicture::isShared() { return g_shared; }

LabelPicture::~LabelPicture() { TextureShelfAtlas::getLabelAtlas()->remove(&region_); }

bool LabelPicture::show(Sprite* sprite, const std::uint8_t* rgba, int width, int height) {
  // The new place is taken before the old one is given back, so that a label changing its
  // text every frame does not empty (and drop) its page on the way.
  TextureShelfAtlas* atlas = TextureShelfAtlas::getLabelAtlas();
  // No director (tools, tests without one): every picture counts as shown in frame 0.
  const unsigned int now = Director::hasInstance() ? Director::getInstance()->getTotalFrames() : 0u;
  if (shown_ && now != shown_at_ && now - shown_at_ < kBusyFrames) busy_ = true;
  shown_ = true;
  shown_at_ = now;
  TextureShelfAtlas::Region fresh;
  if (g_shared && !busy_ && atlas->add(rgba, width, height, &fresh)) {
    sprite->setTexture(fresh.page);
    sprite->setTextureRect(fresh.rect);
  } else if (Texture2D* tex = Texture2D::createWithRGBA(rgba, width, height)) {
    sprite->setTexture(tex);
    sprite->setTextureRect(Rect(0.0f, 0.0f, float(width), float(height)));
  } else {
    return false;
  }
  atlas->remove(&region_);
  region_ = fresh;
  return true;
}

void LabelPicture::clear(Sprite* sprite) {
  sprite->setTexture(nullptr);
  sprite->setTextureRect(Rect());
  TextureShelfAtlas::getLabelAtlas()->remove(&region_);
}

}  // namespace engine
