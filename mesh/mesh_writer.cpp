/*
 * Builds a mesh file as one string in memory, then puts that string on disk in a single write.
 * Write nests chunks through ChunkWriter, where each begin is matched by an end, so the order of
 * the calls is the layout of the file. Counts and bytes are taken from each SubMesh as the caller
 * filled it, so its vertex count, declaration and vertex bytes must agree beforehand.
 */
#include "mesh/mesh_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mesh/chunk_writer.h"
#include "mesh/mesh_serializer.h"

namespace mesh {

std::vector<VertexElement> MeshWriter::StandardDeclaration(bool colour) {
  std::vector<VertexElement> d(colour ? 3 : 2);
  d[0].type = VET_FLOAT3;
  d[0].semantic = VES_POSITION;
  d[0].offset = 0;
  d[1].type = VET_FLOAT2;
  d[1].semantic = VES_TEXTURE_COORDINATES;
  d[1].offset = 12;
  if (colour) {
    d[2].type = VET_COLOUR_ABGR;
    d[2].semantic = VES_DIFFUSE;
    // Three floats take bytes 0 to 11 and two floats bytes 12 to 19, so the colour starts at 20
    // and the vertex is 24 bytes, or 20 without it.
    d[2].offset = 20;
  }
  return d;
}

// Offsets play no part: gaps between elements are not counted, so vertices must be tightly packed.
std::uint16_t MeshWriter::VertexSizeOf(const std::vector<VertexElement>& declaration) {
  unsigned size = 0;
  for (const VertexElement& e : declaration) size += vertexElementTypeSize(e.type);
  return static_cast<std::uint16_t>(size);
}

std::string MeshWriter::Write() const {
  using S = MeshSerializer;
  ChunkWriter w;
  w.fileHeader(S::kVersion);
  w.begin(S::M_MESH);
  w.u8(0);  // skeletally animated flag; the reader passes over it
  for (const SubMesh& sm : submeshes) {
    w.begin(S::M_SUBMESH);
    w.text(sm.material);
    w.u8(0);  // no shared vertices
    w.u32(static_cast<std::uint32_t>(sm.indices.size()));
    w.u8(0);  // 16-bit indices
    if (!sm.indices.empty()) w.bytes(sm.indices.data(), sm.indices.size() * 2);
    // The geometry follows the indices directly because the reader takes the next header as
    // geometry without testing its id.
    w.begin(S::M_GEOMETRY);
    w.u32(sm.vertexCount);
    w.begin(S::M_GEOMETRY_VERTEX_DECLARATION);
    for (const VertexElement& e : sm.declaration) {
      w.begin(S::M_GEOMETRY_VERTEX_ELEMENT);
      w.u16(e.source);
      w.u16(e.type);
      w.u16(e.semantic);
      w.u16(e.offset);
      w.u16(e.index);
      w.end();
    }
    w.end();
    w.begin(S::M_GEOMETRY_VERTEX_BUFFER);
    w.u16(0);
    w.u16(VertexSizeOf(sm.declaration));
    w.begin(S::M_GEOMETRY_VERTEX_BUFFER_DATA);
    if (!sm.vertices.empty()) w.bytes(sm.vertices.data(), sm.vertices.size());
    w.end();
    w.end();
    w.end();  // geometry
    for (const BoneAssignment& a : sm.boneAssignments) {
      w.begin(S::M_SUBMESH_BONE_ASSIGNMENT);
      w.u32(a.vertex);
      w.u16(a.bone);
      w.f32(a.weight);
      w.end();
    }
    w.end();  // submesh
  }
  if (!skeletonLink.empty()) {
    w.begin(S::M_MESH_SKELETON_LINK);
    w.text(skeletonLink);
    w.end();
  }
  w.end();  // mesh
  return w.data();
}

bool MeshWriter::WriteFile(const std::string& path, std::string& error) const {
  const std::string bytes = Write();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so the file is closed even after a short write; buffered
  // bytes may also fail only here.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    error = "cannot write " + path;
    std::remove(path.c_str());
  }
  return ok;
}

}  // namespace mesh
