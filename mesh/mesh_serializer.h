// MeshSerializer: reads a mesh file ("[MeshSerializer_v1.41]") into a ResMesh. Lives only
// for one parse, on the thread presenting the mesh (the main thread).
//
// File: u16 0x1000, the version text, then the mesh chunk 0x3000:
//   0x3000 mesh            u8 flag (passed over), then sub-chunks in any order:
//     0x4000 submesh       material text, bool shared, u32 index count, bool 32-bit,
//                          index count x u16, a geometry chunk header (id not tested), then
//                          the geometry body, then sub-chunks:
//       0x4100 bone assignment   u32 vertex (in the submesh), u16 bone, f32 weight
//       0x4010 operation         skipped
//     0x6000 skeleton link  one text
//     0x5000 0x7000 0x9000 0xA000   skipped
//     any other id ends the mesh
//   geometry body           u32 vertex count, then sub-chunks:
//     0x5100 declaration    a run of 0x5110 elements: u16 source, type, semantic, offset, index
//     0x5200 vertex buffer  u16 bind index, u16 vertex size, a data chunk header, then
//                           vertex count x vertex size bytes
//   An unknown id ends the level it is met in and is read again by the level above.
//
// Only the first submesh's declaration counts. Submeshes are merged in file order into one
// interleaved vertex buffer and one 16-bit index buffer (see FinishLoad).
//
// What the reader does with data that lies (each case is logged with "MeshSerializer:"):
//   - a header that is not 0x1000 + the version text, or no mesh chunk: the mesh stays empty;
//   - numbers past the end read as 0; a vertex or index block whose bytes are not all there
//     stays zero in the merged buffers;
//   - a chunk length below 6 skips nothing beyond its header;
//   - a vertex buffer bind index of kMaxBindIndex or more is passed over;
//   - more than kMaxVertices vertices, or buffers above kMaxBufferBytes: the mesh stays empty;
//   - indices without any vertex are dropped;
//   - an index or a bone assignment naming a vertex beyond its submesh: the index becomes the
//     submesh's first vertex, the assignment is dropped;
//   - a skeleton link text over 2047 characters keeps its first 2047.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mesh/serializer.h"
#include "mesh/vertex_element.h"

namespace mesh {

class ResMesh;

// One submesh chunk as read, before the merge.
struct SubMeshData {
  struct VertexBlock {
    std::vector<std::uint8_t> bytes;  // empty when the file did not hold them all
    std::uint16_t vertexSize = 0;
  };
  std::vector<VertexBlock> blocks;  // by bind index
  std::uint32_t vertexCount = 0;
  std::vector<std::uint16_t> indices;  // empty when the file did not hold them all
  std::uint32_t indexCount = 0;
  std::map<std::uint32_t, VertexWeights> weights;  // by vertex within the submesh

  // First free slot of the vertex; a bone already there or a fifth distinct bone changes
  // nothing.
  void AddWeight(std::uint32_t vertex, std::uint16_t bone, float weight);
};

// What one submesh chunk said, for tools that show a file as it is: the material text the
// mesh itself discards and the submesh's own declaration, also when it is not the first.
struct SubMeshSummary {
  std::string material;
  std::uint32_t vertexCount = 0;
  std::uint32_t indexCount = 0;
  std::vector<VertexElement> declaration;
};

class MeshSerializer : public Serializer {
 public:
  static constexpr const char* kVersion = "[MeshSerializer_v1.41]";
  enum ChunkId : std::uint16_t {
    M_MESH = 0x3000,
    M_SUBMESH = 0x4000,
    M_SUBMESH_OPERATION = 0x4010,
    M_SUBMESH_BONE_ASSIGNMENT = 0x4100,
    M_GEOMETRY = 0x5000,
    M_GEOMETRY_VERTEX_DECLARATION = 0x5100,
    M_GEOMETRY_VERTEX_ELEMENT = 0x5110,
    M_GEOMETRY_VERTEX_BUFFER = 0x5200,
    M_GEOMETRY_VERTEX_BUFFER_DATA = 0x5210,
    M_MESH_SKELETON_LINK = 0x6000,
    M_MESH_BONE_ASSIGNMENT = 0x7000,
    M_MESH_BOUNDS = 0x9000,
    M_SUBMESH_NAME_TABLE = 0xA000,
  };
  static constexpr unsigned kMaxBindIndex = 16;
  static constexpr std::uint32_t kMaxVertices = 1u << 21;
  static constexpr std::uint32_t kMaxBufferBytes = 64u << 20;

  MeshSerializer();
  ~MeshSerializer() override;

  // Parses a whole file into the mesh. False when the header does not match (the mesh then
  // stays empty). A file without a mesh chunk gives an empty mesh and true.
  bool importMesh(core::ByteBuffer* buf, ResMesh* mesh);

  virtual void readMesh(core::ByteBuffer* buf, ResMesh* mesh);
  virtual void readSubMesh(core::ByteBuffer* buf, ResMesh* mesh);
  virtual void readSubMeshBoneAssignment(core::ByteBuffer* buf, ResMesh* mesh, SubMeshData* sub);
  virtual void readGeometry(core::ByteBuffer* buf, ResMesh* mesh, SubMeshData* sub);
  virtual void readGeometryVertexDeclaration(core::ByteBuffer* buf, ResMesh* mesh);
  virtual void readGeometryVertexBuffer(core::ByteBuffer* buf, ResMesh* mesh, SubMeshData* sub,
                                        std::uint32_t vertexCount);
  virtual void readSkeletonLink(core::ByteBuffer* buf, ResMesh* mesh);

  // Of the last parse: whether a mesh chunk was found, each submesh as the file gave it, and
  // the skeleton link text.
  bool FoundMeshChunk() const { return found_mesh_chunk_; }
  const std::vector<SubMeshSummary>& GetSubMeshSummaries() const { return summaries_; }
  const std::string& GetSkeletonLink() const { return skeleton_link_; }

 private:
  // Merges the submeshes into the mesh's buffers and frees them.
  void FinishLoad(ResMesh* mesh);
  std::vector<SubMeshData> submeshes_;
  bool found_mesh_chunk_ = false;
  std::vector<SubMeshSummary> summaries_;
  std::string skeleton_link_;
};

}  // namespace mesh
