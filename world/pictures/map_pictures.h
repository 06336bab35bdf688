// MapPictures: where the world gets the pictures of its ground slices and map objects, and the
// animated and particle nodes of its map objects. The terrain and the map ask through this
// interface so that the picture registry behind it can change without touching them.
//
// A picture request is answered on a later frame, on the main thread, through its callback:
// with the picture, or with null when it failed. The request keeps the picture's resource
// until cancelPicture(id), also after it was answered: whoever shows the picture cancels the
// request when it stops showing it. A request cancelled before its answer is never answered.
// The texture handed over is borrowed: whoever keeps it retains it (a sprite showing it does).
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "engine/math/vec2.h"

namespace engine {
class Node;
class Texture2D;
}  // namespace engine

namespace world {

class MapPictures {
 public:
  struct Picture {
    engine::Texture2D* texture = nullptr;
    // The point of the picture that stands on the map, from its top right corner, y down (a
    // still map object is placed and depth-sorted by it).
    engine::Vec2 sort_point;
  };
  using Ready = std::function<void(const Picture* picture)>;

  virtual ~MapPictures() = default;

  // Asks for the picture `name` at `priority`; `release_at_once` frees it as soon as its last
  // user lets go (ground slices). Returns the request id (> 0), or 0 when nothing was asked
  // (the callback is then not called).
  virtual unsigned requestPicture(const std::string& name, int priority, bool release_at_once,
                                  Ready ready) = 0;
  // Drops a request: its answer if it has none yet, and its resource.
  virtual void cancelPicture(unsigned request) = 0;
  // A node playing the animation of `resource` (autoreleased), or null.
  virtual engine::Node* createAnimation(const std::string& resource) = 0;
  // A particle effect node of `resource` (autoreleased), or null when there is none.
  virtual engine::Node* createParticleEffect(const std::string& resource) = 0;

  // The process-wide source; the csprite registry's (CspriteMapPictures) until another is set.
  // The source set is not owned; null goes back to the plain-picture one.
  static MapPictures* getDefault();
  static void setDefault(MapPictures* pictures);
};

}  // namespace world
