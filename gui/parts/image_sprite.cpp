/*
 * Builds the GUI's picture parts and loads an image text into them. loadImage parses and stores
 * the text, then hands a resource image to the csprite layer or sets a file's frame directly. The
 * create functions return an autoreleased part, or null when init fails, and do not report a
 * failed load. imageTextOf reads the stored text back from either class.
 */
#include "gui/parts/image_sprite.h"

#include "engine/renderer/sprite_frame.h"

namespace gui {

ImageSprite* ImageSprite::create() {
  auto* s = new ImageSprite;
  if (!s->init()) {
    delete s;
    return nullptr;
  }
  s->autorelease();
  return s;
}

ImageSprite* ImageSprite::create(const char* image_text) {
  ImageSprite* s = create();
  if (s) s->loadImage(image_text);
  return s;
}

bool ImageSprite::loadImage(const char* image_text) {
  image_ = ImageReference::parse(image_text);
  if (!image_.resource.empty()) return setResCsprite(image_.resource.c_str(), image_.image.c_str());
  engine::SpriteFrame* f = image_.resolveFrame();
  setSpriteFrame(f);
  return f != nullptr;
}

ImageScale9Sprite* ImageScale9Sprite::create() {
  auto* s = new ImageScale9Sprite;
  if (!s->init()) {
    delete s;
    return nullptr;
  }
  s->autorelease();
  return s;
}

ImageScale9Sprite* ImageScale9Sprite::create(const char* image_text) {
  ImageScale9Sprite* s = create();
  if (s) s->loadImage(image_text);
  return s;
}

bool ImageScale9Sprite::loadImage(const char* image_text) {
  image_ = ImageReference::parse(image_text);
  if (!image_.resource.empty()) return setResCsprite(image_.resource.c_str(), image_.image.c_str());
  engine::SpriteFrame* f = image_.resolveFrame();
  // Return before initWithSpriteFrame, which thus gets no null frame; image_ already holds the new
  // text.
  if (!f) return false;
  return initWithSpriteFrame(f, getCapInsets());
}

std::string imageTextOf(const engine::Node* part) {
  if (auto* s = dynamic_cast<const ImageSprite*>(part)) return s->getImageText();
  if (auto* s = dynamic_cast<const ImageScale9Sprite*>(part)) return s->getImageText();
  return std::string();
}

}  // namespace gui
