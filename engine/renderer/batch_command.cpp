/*
 * Fills in the material and transform of a batched draw, either from texture objects or from GL
 * names the caller already has.
 */
#include "engine/renderer/batch_command.h"

#include "engine/renderer/gl_program_state.h"
#include "engine/renderer/texture2d.h"

namespace engine {

void BatchCommand::setCommon(float global_z, const Texture2D* texture,
                             const Texture2D* alpha_texture, GLProgramState* state,
                             const BlendFunc& blend, const Mat4& model_view) {
  setMaterial(global_z, texture, alpha_texture, state, blend);
  model_view_ = model_view;
}

void BatchCommand::setMaterial(float global_z, const Texture2D* texture,
                               const Texture2D* alpha_texture, GLProgramState* state,
                               const BlendFunc& blend) {
  // The state's second texture wins over the alpha picture; with neither, unit 1 gets name 0.
  const Texture2D* second =
      state && state->getSecondTexture() ? state->getSecondTexture() : alpha_texture;
  global_z_ = global_z;
  material_.texture0 = texture ? texture->getName() : 0;
  material_.texture1 = second ? second->getName() : 0;
  material_.state = state;
  material_.blend = blend;
  // Each setter clears this flag, so setWorldSpace(true) has to follow it.
  world_space_ = false;
}

// Takes both names as given and does not look at the state's second texture.
void BatchCommand::setCommonNames(float global_z, unsigned int texture0, unsigned int texture1,
                                  GLProgramState* state, const BlendFunc& blend,
                                  const Mat4& model_view) {
  global_z_ = global_z;
  material_.texture0 = texture0;
  material_.texture1 = texture1;
  material_.state = state;
  material_.blend = blend;
  model_view_ = model_view;
  world_space_ = false;
}

}  // namespace engine
