/*
 * Serves map pictures from the director's texture cache. requestPicture() hands back the cache's
 * own request id, so cancelPicture() can pass it straight on and no table is kept here. Priority
 * and the release flag are ignored.
 */
#include "world/pictures/texture_map_pictures.h"

#include <memory>

#include "engine/base/director.h"
#include "engine/renderer/texture2d.h"
#include "engine/renderer/texture_cache.h"
#include "engine/scene/sprite.h"

namespace world {

namespace {

MapPictures* g_default = nullptr;

}  // namespace

MapPictures* MapPictures::getDefault() {
  static TextureMapPictures plain;
  return g_default ? g_default : &plain;
}

void MapPictures::setDefault(MapPictures* pictures) { g_default = pictures; }

unsigned TextureMapPictures::requestPicture(const std::string& name, int, bool, Ready ready) {
  if (!engine::Director::hasInstance()) return 0;
  engine::TextureCache* cache = engine::Director::getInstance()->getTextureCache();
  if (!cache || name.empty()) return 0;
  return cache->addImageAsync(name, [ready](engine::Texture2D* texture) {
    if (!texture) {
      ready(nullptr);
      return;
    }
    // The picture lives on the stack, so the pointer given to the callback is valid only during
    // the call.
    Picture picture;
    picture.texture = texture;
    // A texture of 101 x 60 pixels gives (50.5, 60); the cast to float comes before the halving,
    // so odd widths keep their half.
    picture.sort_point =
        engine::Vec2(float(texture->getPixelsWide()) / 2, float(texture->getPixelsHigh()));
    ready(&picture);
  });
}

void TextureMapPictures::cancelPicture(unsigned request) {
  // A map released after the director went has nothing left to cancel.
  if (!engine::Director::hasInstance()) return;
  engine::TextureCache* cache = engine::Director::getInstance()->getTextureCache();
  if (cache && request) cache->cancelAsync(request);
}

engine::Node* TextureMapPictures::createAnimation(const std::string& resource) {
  engine::Sprite* sprite = engine::Sprite::create();
  // The request keeps the sprite alive until it is answered or dropped.
  struct Hold {
    explicit Hold(engine::Sprite* s) : sprite(s) { sprite->retain(); }
    ~Hold() { sprite->release(); }
    engine::Sprite* sprite;
  };
  // Shared because std::function copies its callable: the sprite is retained once, however many
  // copies exist, and released with the last one. If nothing was asked, that happens when this
  // method returns.
  auto hold = std::make_shared<Hold>(sprite);
  requestPicture(resource, 8, false, [hold](const Picture* p) {
    if (!p) return;
    hold->sprite->setTexture(p->texture);
    // The sprite was created without a picture, so its rectangle is set to the whole texture along
    // with it.
    hold->sprite->setTextureRect(
        engine::Rect(0, 0, float(p->texture->getPixelsWide()), float(p->texture->getPixelsHigh())));
  });
  return sprite;
}

engine::Node* TextureMapPictures::createParticleEffect(const std::string&) { return nullptr; }

}  // namespace world
