/*
 * Turns an image text into a sprite frame, either from a sprite resource or from a picture loaded
 * on its own.
 */
#include "gui/parts/image_reference.h"

#include <cstring>

#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/sprite_frame_cache.h"
#include "engine/renderer/texture2d.h"
#include "engine/renderer/texture_cache.h"

namespace gui {

// The first colon splits the text: "ui:ok.png" gives resource "ui" and image "ok.png", and "a:b:c"
// gives "a" and "b:c". Without a colon the resource stays empty.
ImageReference ImageReference::parse(const char* text) {
  ImageReference r;
  if (!text) return r;
  const char* colon = std::strchr(text, ':');
  if (colon) {
    r.resource.assign(text, static_cast<std::size_t>(colon - text));
    r.image = colon + 1;
  } else {
    r.image = text;
  }
  return r;
}

std::string ImageReference::text() const {
  if (!resource.empty() && !image.empty()) return resource + ":" + image;
  return resource.empty() ? image : resource;
}

engine::SpriteFrame* ImageReference::resolveFrame() const {
  if (image.empty()) return nullptr;
  if (!resource.empty()) {
    // The frame cache is searched by image name alone; the resource name only picks this path and
    // appears in the log.
    engine::SpriteFrame* f = engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(image);
    if (!f)
      engine::log("[gui] no image %s in the sprite resource %s", image.c_str(), resource.c_str());
    return f;
  }
  engine::Texture2D* t = engine::Director::getInstance()->getTextureCache()->addImage(image);
  if (!t) {
    engine::log("[gui] cannot load the image %s", image.c_str());
    return nullptr;
  }
  return engine::SpriteFrame::createWithTexture(t);
}

}  // namespace gui
