// MeshWriter: writes mesh files that MeshSerializer reads: each submesh with its own geometry
// (one interleaved vertex buffer at bind index 0), its declaration, 16-bit indices and bone
// assignments, and the skeleton link. rrtool and the tests make their meshes with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/vertex_element.h"

namespace mesh {

class MeshWriter {
 public:
  struct BoneAssignment {
    std::uint32_t vertex;  // within the submesh
    std::uint16_t bone;
    float weight;
  };
  struct SubMesh {
    std::string material;
    // Offsets are those within the interleaved vertex; source is written as given.
    std::vector<VertexElement> declaration;
    std::uint32_t vertexCount = 0;
    std::vector<std::uint8_t> vertices;  // vertexCount x vertex size bytes
    std::vector<std::uint16_t> indices;
    std::vector<BoneAssignment> boneAssignments;
  };

  // Position (3 floats), texture coordinates (2 floats) and, when asked, a colour (4 bytes):
  // the layout the 3D entity draws.
  static std::vector<VertexElement> StandardDeclaration(bool colour);
  static std::uint16_t VertexSizeOf(const std::vector<VertexElement>& declaration);

  std::string Write() const;
  // OUT: error. False when the file cannot be written whole.
  bool WriteFile(const std::string& path, std::string& error) const;

  std::vector<SubMesh> submeshes;
  std::string skeletonLink;  // none when empty
};

}  // namespace mesh
