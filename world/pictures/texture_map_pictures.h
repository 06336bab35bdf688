// TextureMapPictures: map pictures read as plain picture files through the director's texture
// cache, decoded on its worker. The stand-in until the packed-sprite registry serves the
// world: animated map objects show their picture still, and there are no particle effects.
// The sort point of a picture is the middle of its bottom edge.
//
// Main thread only.
#pragma once

#include "world/pictures/map_pictures.h"

namespace world {

class TextureMapPictures : public MapPictures {
 public:
  unsigned requestPicture(const std::string& name, int priority, bool release_at_once,
                          Ready ready) override;
  void cancelPicture(unsigned request) override;
  engine::Node* createAnimation(const std::string& resource) override;
  engine::Node* createParticleEffect(const std::string& resource) override;
};

}  // namespace world
