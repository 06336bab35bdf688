#include "engine/renderer/texture_cache.h"

#include "engine/platform/file_utils.h"
#include "engine/renderer/image.h"
#include "engine/renderer/texture2d.h"

namespace engine {
namespace {

// "assets/x.png" and "x.png" name the same packaged picture; both map to one key.
std::string keyFor(const std::string& name) {
  static const std::string kPrefix = "assets/";
  if (name.compare(0, kPrefix.size(), kPrefix) == 0) {
    return FileUtils::getInstance()->fullPathForFilename(name.substr(kPrefix.size()));
  }
  return FileUtils::getInstance()->fullPathForFilename(name);
}

}  // namespace

TextureCache::~TextureCache() { removeAllTextures(); }

Texture2D* TextureCache::addImage(const std::string& name) {
  std::string key = keyFor(name);
  auto it = textures_.find(key);
  if (it != textures_.end()) return it->second;
  Image image;
  if (!image.initWithImageFile(key)) return nullptr;
  Texture2D* tex = Texture2D::createWithImage(&image);
  if (!tex) return nullptr;
  tex->retain();
  textures_[key] = tex;
  return tex;
}

Texture2D* TextureCache::getTextureForKey(const std::string& name) const {
  auto it = textures_.find(keyFor(name));
  return it == textures_.end() ? nullptr : it->second;
}

void TextureCache::removeUnusedTextures() {
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (it->second->getReferenceCount() == 1) {
      it->second->release();
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

void TextureCache::removeAllTextures() {
  for (auto& kv : textures_) kv.second->release();
  textures_.clear();
}

}  // namespace engine
