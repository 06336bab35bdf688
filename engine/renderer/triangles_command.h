// TrianglesCommand: indexed triangles (three 16-bit indices each, into the command's own
// vertices) in node space, drawn with one material. Vertices and indices stay owned by the
// caller; an index past the vertex count makes the renderer refuse the command (logged).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/renderer/batch_command.h"

namespace engine {

class TrianglesCommand : public BatchCommand {
 public:
  TrianglesCommand() : BatchCommand(Type::kTriangles) {}

  void init(float global_z, const Texture2D* texture, GLProgramState* state, const BlendFunc& blend,
            const V3F_C4B_T2F* vertices, std::size_t vertex_count, const std::uint16_t* indices,
            std::size_t index_count, const Mat4& model_view,
            const Texture2D* alpha_texture = nullptr) {
    setCommon(global_z, texture, alpha_texture, state, blend, model_view);
    vertices_ = vertices;
    vertex_count_ = vertex_count;
    indices_ = indices;
    index_count_ = index_count;
  }
  // With GL texture names (unit 0, unit 1; 0 for none).
  void init(float global_z, unsigned int texture0, unsigned int texture1, GLProgramState* state,
            const BlendFunc& blend, const V3F_C4B_T2F* vertices, std::size_t vertex_count,
            const std::uint16_t* indices, std::size_t index_count, const Mat4& model_view) {
    setCommonNames(global_z, texture0, texture1, state, blend, model_view);
    vertices_ = vertices;
    vertex_count_ = vertex_count;
    indices_ = indices;
    index_count_ = index_count;
  }
  const V3F_C4B_T2F* getVertices() const { return vertices_; }
  std::size_t getVertexCount() const { return vertex_count_; }
  const std::uint16_t* getIndices() const { return indices_; }
  std::size_t getIndexCount() const { return index_count_; }

 private:
  const V3F_C4B_T2F* vertices_ = nullptr;
  std::size_t vertex_count_ = 0;
  const std::uint16_t* indices_ = nullptr;
  std::size_t index_count_ = 0;
};

}  // namespace engine
