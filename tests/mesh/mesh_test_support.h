// Shared fixtures of the mesh tests: vertex bytes in the entity's layout, small mesh and
// skeleton files made by the library's writers, and parsing them into free-standing resource
// objects the way presenting does.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mesh/mesh_writer.h"
#include "mesh/res_mesh.h"
#include "mesh/skeleton.h"
#include "mesh/skeleton_writer.h"

namespace meshtest {

// One vertex of the standard layout: position, texture coordinates, optional ABGR colour.
struct Vertex {
  float x, y, z, u, v;
  std::uint32_t colour = 0xFFFFFFFFu;
};

inline std::vector<std::uint8_t> VertexBytes(const std::vector<Vertex>& vs, bool colour) {
  std::vector<std::uint8_t> out;
  for (const Vertex& v : vs) {
    const float f[5] = {v.x, v.y, v.z, v.u, v.v};
    const auto* p = reinterpret_cast<const std::uint8_t*>(f);
    out.insert(out.end(), p, p + sizeof(f));
    if (colour) {
      const auto* c = reinterpret_cast<const std::uint8_t*>(&v.colour);
      out.insert(out.end(), c, c + 4);
    }
  }
  return out;
}

// A submesh of n vertices along x (vertex i at (first + i, 0, 0)) with the given indices.
inline mesh::MeshWriter::SubMesh Strip(unsigned n, std::vector<std::uint16_t> indices,
                                       float first = 0.0f, bool colour = false) {
  mesh::MeshWriter::SubMesh sm;
  sm.material = "Material/Default";
  sm.declaration = mesh::MeshWriter::StandardDeclaration(colour);
  sm.vertexCount = n;
  std::vector<Vertex> vs;
  for (unsigned i = 0; i < n; ++i) vs.push_back({first + float(i), 0, 0, 0, 0});
  sm.vertices = VertexBytes(vs, colour);
  sm.indices = std::move(indices);
  return sm;
}

// Parses the bytes as presenting does, into a mesh of that resource name (no registry).
inline std::unique_ptr<mesh::ResMesh> ParseMesh(const std::string& bytes,
                                                const char* name = "models/test.mesh") {
  auto m = std::make_unique<mesh::ResMesh>(name, nullptr);
  m->SetAsEmbeded(bytes.data(), static_cast<unsigned>(bytes.size()));
  m->Present();
  return m;
}

inline std::unique_ptr<mesh::Skeleton> ParseSkeleton(const std::string& bytes,
                                                     const char* name = "models/test.skeleton") {
  auto s = std::make_unique<mesh::Skeleton>(name, nullptr);
  s->SetAsEmbeded(bytes.data(), static_cast<unsigned>(bytes.size()));
  s->Present();
  return s;
}

inline float FloatAt(const std::uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

inline std::vector<std::uint16_t> Indices(const mesh::ResMesh& m) {
  std::vector<std::uint16_t> out(m.GetIndexCount());
  if (!out.empty()) std::memcpy(out.data(), m.GetIndexBuffer(), out.size() * 2);
  return out;
}

}  // namespace meshtest
