// BatchCommand: what quad and triangle commands share: the material that decides batching
// (textures of units 0 and 1, program state, blend function) and the model-view transform the
// renderer applies to the vertices as it copies them into the streamed buffer. Consecutive
// commands with equal materials are drawn in one draw call.
#pragma once

#include "engine/math/mat4.h"
#include "engine/renderer/render_command.h"
#include "engine/renderer/vertex.h"

namespace engine {

class GLProgramState;
class Texture2D;

class BatchCommand : public RenderCommand {
 public:
  struct Material {
    unsigned int texture0 = 0;
    unsigned int texture1 = 0;
    GLProgramState* state = nullptr;  // not retained: the owner keeps it alive
    BlendFunc blend = {1u, 0u};
    bool operator==(const Material& o) const {
      return texture0 == o.texture0 && texture1 == o.texture1 && state == o.state &&
             blend == o.blend;
    }
    bool operator!=(const Material& o) const { return !(*this == o); }
  };

  const Material& getMaterial() const { return material_; }
  const Mat4& getModelView() const { return model_view_; }
  // The vertices are already in world space: they are copied as they are.
  bool isWorldSpace() const { return world_space_; }
  void setWorldSpace(bool world) { world_space_ = world; }

 protected:
  explicit BatchCommand(Type type) : RenderCommand(type) {}
  // The texture's GL name goes to unit 0; unit 1 gets the state's second texture or, failing
  // that, `alpha_texture` (a texture's separate alpha picture).
  void setCommon(float global_z, const Texture2D* texture, const Texture2D* alpha_texture,
                 GLProgramState* state, const BlendFunc& blend, const Mat4& model_view);
  // The material alone (the model-view transform is left as it is).
  void setMaterial(float global_z, const Texture2D* texture, const Texture2D* alpha_texture,
                   GLProgramState* state, const BlendFunc& blend);
  // The same with GL texture names.
  void setCommonNames(float global_z, unsigned int texture0, unsigned int texture1,
                      GLProgramState* state, const BlendFunc& blend, const Mat4& model_view);

  Material material_;
  Mat4 model_view_;
  bool world_space_ = false;
};

}  // namespace engine
