/*
 * Publishes pictures, the textures made from them and the director's texture cache to Lua. A
 * script either fills an Image and passes it to createWithImage, or asks the cache, reached
 * through Director:getTextureCache, for a texture. Many entries bind the C++ method directly; the
 * lambdas around getters turn results into plain Lua values: format names into strings, the alpha
 * mode into an integer, byte counts and the cache size into doubles.
 */
#include "engine/script/lua_engine_texture.h"

#include "engine/base/director.h"
#include "engine/renderer/image.h"
#include "engine/renderer/texture2d.h"
#include "engine/renderer/texture_cache.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_class_binder.h"

int register_all_engine_texture(lua_State* L) {
  using namespace engine;
  LuaBinding::openEngineModule(L);

  LuaClassBinder<Image>(L, "engine", "Image", "engine.Image", "engine.Ref")
      .constructor()
      .method("initWithImageFile", &Image::initWithImageFile)
      .method("getWidth", &Image::getWidth)
      .method("getHeight", &Image::getHeight)
      .method("getPixelFormat", [](Image* i) { return std::string(pixelFormatName(i->getPixelFormat())); })
      .method("hasAlpha", &Image::hasAlpha)
      .method("isPremultipliedAlpha", &Image::isPremultipliedAlpha)
      .method("setPremultipliedAlpha", &Image::setPremultipliedAlpha)
      .method("mergeAlpha", &Image::mergeAlpha)
      .method("setAlphaImage", &Image::setAlphaImage)
      .method("getAlphaImage", &Image::getAlphaImage)
      .method("convert16bit", &Image::convert16bit);

  // Memory figures go out as double, Lua's usual number type, which holds whole numbers exactly up
  // to 2^53. The function entries belong to the class, the method entries to a texture.
  LuaClassBinder<Texture2D>(L, "engine", "Texture2D", "engine.Texture2D", "engine.Ref")
      .function("createWithImage", [](Image* image) { return Texture2D::createWithImage(image); })
      .method("getPixelsWide", &Texture2D::getPixelsWide)
      .method("getPixelsHigh", &Texture2D::getPixelsHigh)
      .method("getContentSize", &Texture2D::getContentSize)
      .method("getName", &Texture2D::getName)
      .method("hasPremultipliedAlpha", &Texture2D::hasPremultipliedAlpha)
      .method("hasMipmaps", &Texture2D::hasMipmaps)
      .method("getPixelFormat", [](Texture2D* t) { return std::string(pixelFormatName(t->getPixelFormat())); })
      .method("getAlphaMode", [](Texture2D* t) { return int(t->getAlphaMode()); })
      .method("getAlphaTexture", &Texture2D::getAlphaTexture)
      .method("getMemoryBytes", [](Texture2D* t) { return double(t->getMemoryBytes()); })
      .method("generateMipmap", &Texture2D::generateMipmap)
      .method("setAntiAliasTexParameters", &Texture2D::setAntiAliasTexParameters)
      .method("setAliasTexParameters", &Texture2D::setAliasTexParameters)
      .function("setTextureCache", &Texture2D::setTextureCache)
      .function("getTextureBudgetMB", &Texture2D::getTextureBudgetMB)
      .function("getTextureBudgetMaxMB", &Texture2D::getTextureBudgetMaxMB)
      .function("getTotalMemoryBytes", [] { return double(Texture2D::getTotalMemoryBytes()); });

  // No base type, and neither a constructor nor a getInstance: scripts reach the one the director
  // owns. kNothing fits that, as a script's value does not own the cache.
  LuaClassBinder<TextureCache>(L, "engine", "TextureCache", "engine.TextureCache", "",
                               LuaCollect::kNothing)
      .method("addImage", &TextureCache::addImage)
      .method("getTextureForKey", &TextureCache::getTextureForKey)
      .method("removeUnusedTextures", &TextureCache::removeUnusedTextures)
      .method("getCount", [](TextureCache* c) { return double(c->size()); });

  LuaClassBinder<Director>::extendEngine(L, "engine", "engine.Director")
      .method("getTextureCache", &Director::getTextureCache);

  // Matches openEngineModule at the top; keep every path through this function running both.
  LuaBinding::closeEngineModule(L);
  return 1;
}
