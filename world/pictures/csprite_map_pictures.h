// CspriteMapPictures: the map's pictures from the process-wide csprite registry (packed
// sprites and plain picture files alike), and animated map objects as sprites running
// ResSpriteAnimate with the first animation ("*") of their resource. The default picture
// source of the world. Particle effects come from the maker the game sets at start-up (the
// world does not know the particle systems); without one a map shows none.
//
// A picture request holds one reference of its resource until it is cancelled. A request for
// a ground slice (release at once) lets the registry free the resource as soon as its last
// user lets go.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "world/pictures/map_pictures.h"

namespace world {

class CspriteMapPictures : public MapPictures {
 public:
  // Makes the node of the particle effect `resource` (autoreleased), or null.
  using ParticleEffectMaker = std::function<engine::Node*(const std::string& resource)>;
  // Process-wide; an empty maker takes it away again.
  static void setParticleEffectMaker(ParticleEffectMaker maker);

  CspriteMapPictures();
  ~CspriteMapPictures() override;

  unsigned requestPicture(const std::string& name, int priority, bool release_at_once,
                          Ready ready) override;
  void cancelPicture(unsigned request) override;
  engine::Node* createAnimation(const std::string& resource) override;
  engine::Node* createParticleEffect(const std::string& resource) override;
  // Requests not cancelled yet, answered or not.
  std::size_t getRequestCount() const { return requests_.size(); }

 private:
  class Request;
  std::map<unsigned, std::unique_ptr<Request>> requests_;
};

}  // namespace world
