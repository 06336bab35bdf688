// GroupCommand: a nested queue. Commands queued between Renderer::pushGroup(getRenderQueueId())
// and popGroup() go into the group's own queue, which is sorted on its own and drawn where the
// group command falls in its parent queue. With a camera set, the group's commands are drawn
// with that projection (view and projection of another camera) instead of the frame's.
#pragma once

#include "engine/math/mat4.h"
#include "engine/renderer/render_command.h"

namespace engine {

class Renderer;

class GroupCommand : public RenderCommand {
 public:
  GroupCommand() : RenderCommand(Type::kGroup) {}

  // Takes a fresh queue of `renderer` for this frame.
  void init(float global_z, Renderer* renderer);
  int getRenderQueueId() const { return queue_id_; }

  void setCamera(const Mat4& projection) {
    camera_ = projection;
    has_camera_ = true;
  }
  void clearCamera() { has_camera_ = false; }
  bool hasCamera() const { return has_camera_; }
  const Mat4& getCamera() const { return camera_; }

 private:
  int queue_id_ = 0;
  bool has_camera_ = false;
  Mat4 camera_;
};

}  // namespace engine
