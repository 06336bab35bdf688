// TextureCache: textures loaded by name, shared while someone uses them. Keys are full paths
// (FileUtils::fullPathForFilename, a leading "assets/" dropped); the pictures come through the plain data read, never
// through the patch store. The director owns the one cache and empties it before its GL
// context goes. Main thread only.
#pragma once

#include <map>
#include <string>

namespace engine {

class Texture2D;

class TextureCache {
 public:
  TextureCache() = default;
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The cached texture or a newly loaded one; null (logged) when the picture cannot be read.
  Texture2D* addImage(const std::string& name);
  Texture2D* getTextureForKey(const std::string& name) const;
  // Drops textures only the cache holds.
  void removeUnusedTextures();
  void removeAllTextures();
  std::size_t size() const { return textures_.size(); }

 private:
  std::map<std::string, Texture2D*> textures_;
};

}  // namespace engine
