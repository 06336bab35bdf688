// QuadCommand: `count` quads (see V3F_C4B_T2F_Quad) in node space, drawn with one material.
// The quads stay owned by the caller.
#pragma once

#include <cstddef>

#include "engine/renderer/batch_command.h"

namespace engine {

class QuadCommand : public BatchCommand {
 public:
  QuadCommand() : BatchCommand(Type::kQuad) {}

  void init(float global_z, const Texture2D* texture, GLProgramState* state, const BlendFunc& blend,
            const V3F_C4B_T2F_Quad* quads, std::size_t count, const Mat4& model_view,
            const Texture2D* alpha_texture = nullptr) {
    setCommon(global_z, texture, alpha_texture, state, blend, model_view);
    quads_ = quads;
    count_ = count;
  }
  // With GL texture names (unit 0, unit 1; 0 for none).
  void init(float global_z, unsigned int texture0, unsigned int texture1, GLProgramState* state,
            const BlendFunc& blend, const V3F_C4B_T2F_Quad* quads, std::size_t count,
            const Mat4& model_view) {
    setCommonNames(global_z, texture0, texture1, state, blend, model_view);
    quads_ = quads;
    count_ = count;
  }
  // Quads already in world space (the owner transformed them): copied without a transform.
  void initWorld(float global_z, const Texture2D* texture, GLProgramState* state,
                 const BlendFunc& blend, const V3F_C4B_T2F_Quad* quads, std::size_t count,
                 const Texture2D* alpha_texture = nullptr) {
    setMaterial(global_z, texture, alpha_texture, state, blend);
    world_space_ = true;
    quads_ = quads;
    count_ = count;
  }
  const V3F_C4B_T2F_Quad* getQuads() const { return quads_; }
  std::size_t getQuadCount() const { return count_; }

 private:
  const V3F_C4B_T2F_Quad* quads_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace engine
