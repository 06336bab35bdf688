// CustomCommand: a callback that draws with GL (or the device) directly, in queue order, for
// draws the batches cannot express (the 3D entity, polygon sprites). The renderer draws every
// pending batch first and forgets its cached GL state afterwards. The callback gets the
// projection in use and the model-view transform given at init; it counts its own draws with
// Renderer::addDrawnBatch.
#pragma once

#include <functional>

#include "engine/math/mat4.h"
#include "engine/renderer/render_command.h"

namespace engine {

class CustomCommand : public RenderCommand {
 public:
  using Func = std::function<void(const Mat4& projection, const Mat4& model_view)>;

  CustomCommand() : RenderCommand(Type::kCustom) {}

  // Set once (assigning a std::function may allocate); init() every frame.
  void setFunc(Func func) { func_ = std::move(func); }
  void init(float global_z, const Mat4& model_view) {
    global_z_ = global_z;
    model_view_ = model_view;
  }
  void execute(const Mat4& projection) const {
    if (func_) func_(projection, model_view_);
  }

 private:
  Func func_;
  Mat4 model_view_;
};

}  // namespace engine
