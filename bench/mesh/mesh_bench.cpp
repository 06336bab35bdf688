// 3D model costs, each beside its peer in the same run:
//   - ResMesh::AnimateVertices on 5,000 vertices with 4 weights each and 40 bones, against a
//     plain loop doing the same matrix-weighted sums over flat arrays ("vertices" per second);
//   - MeshSerializer::importMesh of a 10 MB mesh file, against two bare copies of its bytes
//     (what the parse must do at least: into the submesh blocks, then into the interleaved
//     buffer).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/byte_buffer.h"
#include "mesh/mesh_serializer.h"
#include "mesh/mesh_writer.h"
#include "mesh/res_mesh.h"

namespace {

constexpr unsigned kVertices = 5000;
constexpr unsigned kBones = 40;

// Bone b turns by 0.1 * b radians and shifts by (b, 0.5b, -1), so the 40 matrices all differ and a
// vertex blends four distinct transforms.
std::vector<engine::Mat4> BoneMatrices() {
  std::vector<engine::Mat4> m(kBones);
  for (unsigned b = 0; b < kBones; ++b) {
    m[b] = engine::Mat4::translation(float(b), 0.5f * b, -1.0f) * engine::Mat4::rotationZ(0.1f * b);
  }
  return m;
}

// One submesh of 5,000 vertices (position, uv, colour) with four bones per vertex.
mesh::MeshWriter SkinnedMesh() {
  // The fixed seed gives the same positions on each run. BM_PlainWeightedSums uses the same seed
  // and draws x, y, z per vertex in the same order, so both sides transform the same points.
  std::mt19937 rng(7);
  mesh::MeshWriter w;
  mesh::MeshWriter::SubMesh sm;
  sm.material = "Hero";
  sm.declaration = mesh::MeshWriter::StandardDeclaration(true);
  sm.vertexCount = kVertices;
  // 24 bytes per vertex: three position floats and two uv floats take 20, the colour the last 4.
  // The memcpy below fills the first 20 and the colour stays zero.
  sm.vertices.resize(kVertices * 24);
  for (unsigned v = 0; v < kVertices; ++v) {
    const float p[5] = {float(rng() % 100), float(rng() % 100), float(rng() % 100), 0, 0};
    std::memcpy(&sm.vertices[v * 24], p, sizeof(p));
    // Offsets 0, 11, 22 and 33 stay distinct modulo 40, so no vertex names a bone twice: vertex 39
    // gets bones 39, 10, 21 and 32. The four weights of 0.25 add up to 1.
    for (unsigned s = 0; s < 4; ++s)
      sm.boneAssignments.push_back({v, std::uint16_t((v + s * 11) % kBones), 0.25f});
  }
  // Separate triangles: the last one starts at 4995, which makes 1,666 of them and leaves vertices
  // 4998 and 4999 unindexed.
  for (unsigned i = 0; i + 2 < kVertices; i += 3)
    sm.indices.insert(sm.indices.end(),
                      {std::uint16_t(i), std::uint16_t(i + 1), std::uint16_t(i + 2)});
  w.submeshes.push_back(std::move(sm));
  return w;
}

void BM_AnimateVertices(benchmark::State& state) {
  const std::string bytes = SkinnedMesh().Write();
  mesh::ResMesh m("bench/hero.mesh", nullptr);
  m.SetAsEmbeded(bytes.data(), unsigned(bytes.size()));
  m.Present();
  const std::vector<engine::Mat4> bones = BoneMatrices();
  // Starting from a copy of the vertex buffer gives the output the same size and layout as the
  // mesh's own vertices.
  std::vector<unsigned char> out(m.GetVertexBuffer(),
                                 m.GetVertexBuffer() + m.GetVertexBufferSize());
  for (auto _ : state) {
    m.AnimateVertices(bones.data(), kBones, out.data(), unsigned(out.size()));
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the written vertices as read, so it can't drop the stores of a
    // pass.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_AnimateVertices);

// The peer: the same sums over flat arrays, without records, slot checks or a stride.
void BM_PlainWeightedSums(benchmark::State& state) {
  std::mt19937 rng(7);
  std::vector<float> pos(kVertices * 3), out(kVertices * 3);
  std::vector<unsigned> bone(kVertices * 4);
  std::vector<float> weight(kVertices * 4, 0.25f);
  for (unsigned v = 0; v < kVertices; ++v) {
    for (unsigned c = 0; c < 3; ++c) pos[v * 3 + c] = float(rng() % 100);
    // Must stay the same formula as in SkinnedMesh, or the two sides would touch the bone matrices
    // in a different pattern.
    for (unsigned s = 0; s < 4; ++s) bone[v * 4 + s] = (v + s * 11) % kBones;
  }
  const std::vector<engine::Mat4> bones = BoneMatrices();
  for (auto _ : state) {
    for (unsigned v = 0; v < kVertices; ++v) {
      const float x = pos[v * 3], y = pos[v * 3 + 1], z = pos[v * 3 + 2];
      float sx = 0, sy = 0, sz = 0;
      for (unsigned s = 0; s < 4; ++s) {
        // Column-major: elements 12 to 14 hold the translation. The bottom row is skipped, as
        // these matrices are affine and w stays 1.
        const float* m = bones[bone[v * 4 + s]].m;
        const float w = weight[v * 4 + s];
        sx += w * (m[0] * x + m[4] * y + m[8] * z + m[12]);
        sy += w * (m[1] * x + m[5] * y + m[9] * z + m[13]);
        sz += w * (m[2] * x + m[6] * y + m[10] * z + m[14]);
      }
      out[v * 3] = sx;
      out[v * 3 + 1] = sy;
      out[v * 3 + 2] = sz;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_PlainWeightedSums);

// About 10 MB: 8 submeshes of 41,667 coloured vertices with one triangle list each.
const std::string& TenMegabyteMesh() {
  // Built once, on the first call. Both callers fetch it before their timed loop, so generating
  // the mesh is never measured.
  static const std::string bytes = [] {
    mesh::MeshWriter w;
    for (unsigned s = 0; s < 8; ++s) {
      mesh::MeshWriter::SubMesh sm;
      sm.material = "Terrain/" + std::to_string(s);
      sm.declaration = mesh::MeshWriter::StandardDeclaration(true);
      // Below 65,536, so 16-bit indices reach each vertex. Eight submeshes give 8 * 41,667 * 24 =
      // 8,000,064 vertex bytes and 8 * 41,665 * 3 * 2 = 1,999,920 index bytes, just under 10 MB
      // before headers.
      sm.vertexCount = 41667;
      sm.vertices.resize(41667 * 24);
      for (std::size_t i = 0; i < sm.vertices.size(); ++i)
        sm.vertices[i] = std::uint8_t(i * 31 + s);
      // Each triangle starts one vertex after the previous one, giving 41,665 overlapping
      // triangles per submesh.
      for (unsigned i = 0; i < 41667 - 2; ++i)
        sm.indices.insert(sm.indices.end(),
                          {std::uint16_t(i), std::uint16_t(i + 1), std::uint16_t(i + 2)});
      w.submeshes.push_back(std::move(sm));
    }
    return w.Write();
  }();
  return bytes;
}

void BM_ImportMesh10MB(benchmark::State& state) {
  // A private copy, since setExternal is handed a non-const pointer and the shared mesh is const.
  std::string bytes = TenMegabyteMesh();
  mesh::ResMesh m("bench/terrain.mesh", nullptr);
  for (auto _ : state) {
    core::ByteBuffer buf;
    buf.setExternal(&bytes[0], std::uint32_t(bytes.size()));
    mesh::MeshSerializer reader;
    reader.importMesh(&buf, &m);
    benchmark::DoNotOptimize(m.GetVertexBuffer());
    state.counters["vertices"] = m.GetVertexCount();
    state.counters["indices"] = m.GetIndexCount();
    // The same mesh object takes the next import, so this runs after each pass, once the counts
    // have been read. Its cost is part of the measured time.
    m.DepresentImpl(true);
  }
  state.counters["file_MB"] = double(bytes.size()) / 1e6;
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}
BENCHMARK(BM_ImportMesh10MB)->Unit(benchmark::kMillisecond);

void BM_TwoCopies10MB(benchmark::State& state) {
  const std::string& bytes = TenMegabyteMesh();
  // Allocated and zero-filled ahead of the loop, so only the copying is timed.
  std::vector<std::uint8_t> a(bytes.size()), b(bytes.size());
  for (auto _ : state) {
    std::memcpy(a.data(), bytes.data(), bytes.size());
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  // Counts the file size once although two copies are made, so the rate compares directly with
  // BM_ImportMesh10MB.
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}
BENCHMARK(BM_TwoCopies10MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
