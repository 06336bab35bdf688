// RenderCommand: one entry of the renderer's queue. Nodes own their commands (a member reused
// every frame) and queue them while they are visited; the renderer draws the queue at the end
// of the frame, sorted by global z-order and, among equal z-orders, in queue order.
//
// A command must stay alive and unchanged from the moment it is queued until the frame has been
// drawn (Renderer::render).
#pragma once

namespace engine {

class RenderCommand {
 public:
  enum class Type { kQuad, kTriangles, kCustom, kGroup };

  Type getType() const { return type_; }
  float getGlobalZOrder() const { return global_z_; }

 protected:
  explicit RenderCommand(Type type) : type_(type) {}
  ~RenderCommand() = default;

  Type type_;
  float global_z_ = 0.0f;
};

}  // namespace engine
