// DrawProtocol: an extra draw hook of a sprite. While the sprite draws, before it queues its
// own quad (and only while it has a texture), it calls onDraw with the renderer, so the hook can
// queue commands of its own beneath the sprite (a motion trail, for example). The sprite does
// not own the hook; whoever registers it unregisters it before it goes.
#pragma once

namespace engine {

class Renderer;

class DrawProtocol {
 public:
  virtual void onDraw(Renderer* renderer) = 0;

 protected:
  ~DrawProtocol() = default;
};

}  // namespace engine
