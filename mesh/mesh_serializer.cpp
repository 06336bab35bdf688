/*
 * Reads a chunked binary mesh file into a ResMesh. After the header check it looks for the mesh
 * chunk and walks the submeshes, collecting their indices, vertex blocks and bone weights in
 * submeshes_, while the vertex declaration and the skeleton link go to the mesh at once.
 * FinishLoad then merges what was collected into one vertex and one index buffer. The nested
 * reading loops end at a chunk id they do not handle and step back, so that the caller reads that
 * header again.
 */
#include "mesh/mesh_serializer.h"

#include <cstring>

#include "engine/base/log.h"
#include "mesh/res_mesh.h"

namespace mesh {

// Keeps up to four weights per vertex in the order they arrive: a fifth bone is dropped, and a
// bone already stored keeps its first weight. Bones 3, 5 and 3 again fill two slots. A slot is
// free while its weight is below kFreeWeight, so slots fill from the front.
void SubMeshData::AddWeight(std::uint32_t vertex, std::uint16_t bone, float weight) {
  VertexWeights& w = weights[vertex];
  for (unsigned slot = 0; slot < 4; ++slot) {
    if (w.bones[slot] == bone && w.weights[slot] > VertexWeights::kFreeWeight) return;
    if (w.weights[slot] < VertexWeights::kFreeWeight) {
      w.bones[slot] = bone;
      w.weights[slot] = weight;
      return;
    }
  }
}

MeshSerializer::MeshSerializer() { version_ = kVersion; }
MeshSerializer::~MeshSerializer() = default;

// Returns false only for a wrong header. A file without a mesh chunk still returns true, and
// found_mesh_chunk_ stays false to tell the two apart.
bool MeshSerializer::importMesh(core::ByteBuffer* buf, ResMesh* mesh) {
  submeshes_.clear();
  summaries_.clear();
  skeleton_link_.clear();
  found_mesh_chunk_ = false;
  if (!readFileHeader(buf)) {
    engine::log("MeshSerializer: %s is not a mesh file (header is not \"%s\")", mesh->GetName(),
                kVersion);
    return false;
  }
  for (;;) {
    if (eof(buf)) return true;
    // Remembered to notice a read that made no progress, which would otherwise repeat forever.
    const std::uint32_t before = buf->readPos();
    if (readChunk(buf) == M_MESH) break;
    if (buf->readPos() == before) return true;  // a cut header at the very end
  }
  found_mesh_chunk_ = true;
  readMesh(buf, mesh);
  return true;
}

void MeshSerializer::readMesh(core::ByteBuffer* buf, ResMesh* mesh) {
  skip(buf, 1);
  while (!eof(buf)) {
    const std::uint16_t id = readChunkMarked(buf);
    if (id == M_SUBMESH) {
      readSubMesh(buf, mesh);
    } else if (id == M_MESH_SKELETON_LINK) {
      readSkeletonLink(buf, mesh);
    } else if (id == M_GEOMETRY || id == M_MESH_BONE_ASSIGNMENT || id == M_MESH_BOUNDS ||
               id == M_SUBMESH_NAME_TABLE) {
      skipChunkBody(buf);
    } else {
      stepBack(buf);
      break;
    }
  }
  // Also reached when the file ends early, so the submeshes read up to then still get their
  // buffers.
  FinishLoad(mesh);
}

void MeshSerializer::readSubMesh(core::ByteBuffer* buf, ResMesh* mesh) {
  submeshes_.emplace_back();
  summaries_.emplace_back();
  // The pointer stays valid while this submesh is read, since nothing below adds another element
  // to submeshes_.
  SubMeshData* sub = &submeshes_.back();
  summaries_.back().material = readString(buf);  // the mesh drops it: the entity brings its own
  bool flag = false;
  readBools(buf, &flag, 1);
  std::uint32_t count = 0;
  readInts(buf, &count, 1);
  readBools(buf, &flag, 1);
  if (count > 0) {
    mesh->SetIndexSize(2);
    // Kept even when the indices are missing; FinishLoad then points all of them at the submesh's
    // first vertex.
    sub->indexCount = count;
    if (std::uint64_t(count) * 2 <= buf->remaining()) {
      sub->indices.resize(count);
      readShorts(buf, sub->indices.data(), count);
    } else {
      engine::log("MeshSerializer: %s submesh %u: %u indices, the file ends first", mesh->GetName(),
                  unsigned(submeshes_.size() - 1), count);
    }
  }
  readChunk(buf);  // the geometry's header; its id is not tested
  readGeometry(buf, mesh, sub);
  summaries_.back().vertexCount = sub->vertexCount;
  summaries_.back().indexCount = sub->indexCount;
  while (!eof(buf)) {
    const std::uint16_t id = readChunkMarked(buf);
    if (id == M_SUBMESH_BONE_ASSIGNMENT) {
      readSubMeshBoneAssignment(buf, mesh, sub);
    } else if (id == M_SUBMESH_OPERATION) {
      skipChunkBody(buf);
    } else {
      stepBack(buf);
      break;
    }
  }
}

// The vertex number counts within the submesh and is not checked here; FinishLoad drops the ones
// past the submesh's vertices.
void MeshSerializer::readSubMeshBoneAssignment(core::ByteBuffer* buf, ResMesh* /*mesh*/,
                                               SubMeshData* sub) {
  std::uint32_t vertex = 0;
  std::uint16_t bone = 0;
  float weight = 0.0f;
  readInts(buf, &vertex, 1);
  readShorts(buf, &bone, 1);
  readFloats(buf, &weight, 1);
  sub->AddWeight(vertex, bone, weight);
}

// The vertex count reaches the submesh only through a vertex buffer chunk, which needs it to work
// out its length in bytes.
void MeshSerializer::readGeometry(core::ByteBuffer* buf, ResMesh* mesh, SubMeshData* sub) {
  std::uint32_t vertexCount = 0;
  readInts(buf, &vertexCount, 1);
  while (!eof(buf)) {
    const std::uint16_t id = readChunkMarked(buf);
    if (id == M_GEOMETRY_VERTEX_DECLARATION) {
      readGeometryVertexDeclaration(buf, mesh);
    } else if (id == M_GEOMETRY_VERTEX_BUFFER) {
      readGeometryVertexBuffer(buf, mesh, sub, vertexCount);
    } else {
      stepBack(buf);
      return;
    }
  }
}

void MeshSerializer::readGeometryVertexDeclaration(core::ByteBuffer* buf, ResMesh* mesh) {
  // The mesh takes its elements from the first declaration that has some; later ones only go into
  // the summaries. This is tested before the loop, because the first element added below would
  // otherwise shut out the rest of its own declaration.
  const bool declared = !mesh->GetVertexElements().empty();
  while (!eof(buf)) {
    const std::uint16_t id = readChunkMarked(buf);
    if (id != M_GEOMETRY_VERTEX_ELEMENT) {
      stepBack(buf);
      return;
    }
    // source, type, semantic, offset, index
    const std::uint32_t body = buf->readPos();
    std::uint16_t v[5] = {0, 0, 0, 0, 0};
    for (std::uint16_t& x : v) readShorts(buf, &x, 1);
    if (!summaries_.empty()) {
      VertexElement e;
      e.source = v[0];
      e.type = static_cast<VertexElementType>(v[1]);
      e.semantic = static_cast<VertexElementSemantic>(v[2]);
      e.offset = v[3];
      e.index = static_cast<std::uint8_t>(v[4] & 0xFF);
      summaries_.back().declaration.push_back(e);
    }
    if (declared) {
      // skipChunkBody is used from the start of a body, so the position goes back over the five
      // fields just read.
      buf->setReadPos(body);
      skipChunkBody(buf);
      continue;
    }
    mesh->AddVertexElement(v[0], v[3], v[1], v[2], static_cast<std::uint8_t>(v[4] & 0xFF));
  }
}

void MeshSerializer::readGeometryVertexBuffer(core::ByteBuffer* buf, ResMesh* mesh,
                                              SubMeshData* sub, std::uint32_t vertexCount) {
  std::uint16_t bind = 0, vertexSize = 0;
  readShorts(buf, &bind, 1);
  readShorts(buf, &vertexSize, 1);
  readChunk(buf);  // the data's header; its id is not tested
  // Multiplied in 64 bits: 134217728 vertices of 32 bytes would come to 0 in 32 bits and pass the
  // test for presence.
  const std::uint64_t bytes = std::uint64_t(vertexCount) * vertexSize;
  const bool present = bytes <= buf->remaining();
  sub->vertexCount = vertexCount;
  const unsigned index = unsigned(submeshes_.size() - 1);
  // The limit also bounds the resize of blocks below. The vertex count is already set, so a
  // submesh whose only buffer is passed over gets vertices of zeros.
  if (bind >= kMaxBindIndex) {
    engine::log("MeshSerializer: %s submesh %u: vertex buffer bind index %u passed over",
                mesh->GetName(), index, unsigned(bind));
    if (present) skip(buf, std::int64_t(bytes));
    return;
  }
  if (sub->blocks.size() <= bind) sub->blocks.resize(std::size_t(bind) + 1);
  SubMeshData::VertexBlock& block = sub->blocks[bind];
  // The size is kept even if the bytes turn out to be missing, so that FinishLoad still places the
  // blocks after this one at their right offset. A second buffer with the same bind index replaces
  // the first.
  block.vertexSize = vertexSize;
  block.bytes.clear();
  if (!present) {
    engine::log("MeshSerializer: %s submesh %u: %u vertices of %u bytes, the file ends first",
                mesh->GetName(), index, vertexCount, unsigned(vertexSize));
    return;
  }
  const std::uint8_t* from = buf->data() + buf->readPos();
  block.bytes.assign(from, from + bytes);
  skip(buf, std::int64_t(bytes));
}

void MeshSerializer::readSkeletonLink(core::ByteBuffer* buf, ResMesh* mesh) {
  char name[kMaxStringBuffer];
  const std::size_t length = readString(name, buf);
  if (length >= kMaxStringBuffer) {
    engine::log("MeshSerializer: %s skeleton link of %zu characters cut to %zu", mesh->GetName(),
                length, kMaxStringBuffer - 1);
  }
  skeleton_link_ = name;
  mesh->SetSkeletonName(name);
}

// Totals and checks the counts first, then allocates, then copies submesh by submesh. Indices and
// bone assignments are shifted by the vertices of the submeshes before: after one of 3 vertices,
// index 2 of the next submesh becomes 5. submeshes_ is empty afterwards on every path, and a mesh
// that is too large or cannot get its memory is emptied.
void MeshSerializer::FinishLoad(ResMesh* mesh) {
  // Summed in 64 bits, so that many 32-bit counts cannot wrap around before the limits are tested.
  std::uint64_t vertices = 0, indices = 0;
  for (const SubMeshData& sub : submeshes_) {
    vertices += sub.vertexCount;
    indices += sub.indexCount;
  }
  const std::uint16_t vs = mesh->GetVertexSize();
  if (indices && !vertices) {
    // Nothing to index: a renderer must never be handed indices into an empty buffer.
    engine::log("MeshSerializer: %s has %llu indices and no vertices; indices dropped",
                mesh->GetName(), static_cast<unsigned long long>(indices));
    indices = 0;
    for (SubMeshData& sub : submeshes_) sub.indexCount = 0;
    mesh->SetIndexSize(0);
  }
  // Read only now, because the branch above may have set it to 0.
  const std::uint16_t is = mesh->GetIndexSize();
  // The narrowing casts to 32 bits below rely on these limits.
  if (vertices > kMaxVertices || vertices * vs > kMaxBufferBytes ||
      indices * is > kMaxBufferBytes) {
    engine::log(
        "MeshSerializer: %s claims %llu vertices of %u bytes and %llu indices, more than "
        "a mesh may hold; left empty",
        mesh->GetName(), static_cast<unsigned long long>(vertices), unsigned(vs),
        static_cast<unsigned long long>(indices));
    submeshes_.clear();
    mesh->GetVertexElements().clear();
    mesh->DepresentImpl(true);
    return;
  }
  mesh->SetVertexCount(static_cast<std::uint32_t>(vertices));
  mesh->SetIndexCount(static_cast<std::uint32_t>(indices));
  mesh->DestroyVertexMemBuffer();
  mesh->DestroyIndexMemBuffer();
  // Every byte of both buffers is written below (vertex bytes the file lacks as zeros).
  if (vertices && vs) mesh->CreateVeretexMemBuffer(static_cast<std::uint32_t>(vertices * vs));
  if (indices && is) mesh->CreateIndexMemBuffer(static_cast<std::uint32_t>(indices * is));
  // Without memory the mesh is left without vertices rather than with a count it cannot back.
  if (mesh->GetVertexBufferSize() != vertices * vs || mesh->GetIndexBufferSize() != indices * is) {
    engine::log("MeshSerializer: %s: out of memory for its buffers", mesh->GetName());
    submeshes_.clear();
    mesh->DepresentImpl(true);
    return;
  }

  std::uint8_t* vdst = mesh->GetVertexBuffer();
  std::uint8_t* idst = mesh->GetIndexBuffer();
  std::uint32_t base = 0;
  unsigned number = 0;
  for (const SubMeshData& sub : submeshes_) {
    // Vertices: each bind index's bytes of a vertex in turn, never more than the declared
    // vertex size; bytes the file did not hold stay zero.
    if (vdst) {
      std::uint8_t* dst = vdst + std::size_t(base) * vs;
      // A single complete block of exactly the mesh's vertex size is copied whole; anything else
      // is zeroed and put together vertex by vertex.
      if (sub.vertexCount && sub.blocks.size() == 1 && sub.blocks[0].vertexSize == vs &&
          sub.blocks[0].bytes.size() == std::size_t(sub.vertexCount) * vs) {
        std::memcpy(dst, sub.blocks[0].bytes.data(), std::size_t(sub.vertexCount) * vs);
      } else {
        std::memset(dst, 0, std::size_t(sub.vertexCount) * vs);
        for (std::uint32_t v = 0; v < sub.vertexCount; ++v) {
          std::uint8_t* vertex = dst + std::size_t(v) * vs;
          unsigned at = 0;
          for (const SubMeshData::VertexBlock& block : sub.blocks) {
            if (at >= vs) break;
            // With a vertex size of 32 and blocks of 24 and 12 bytes, the first fills bytes 0 to
            // 23 and the second gives only its first 8. A block without bytes still moves the
            // position on, leaving its zeros in place.
            const unsigned n = block.vertexSize < vs - at ? block.vertexSize : vs - at;
            if (!block.bytes.empty() && n)
              std::memcpy(vertex + at, block.bytes.data() + std::size_t(v) * block.vertexSize, n);
            at += n;
          }
        }
      }
    }
    // Indices: offset by the vertices of the submeshes before (16 bits, wrapping); one past
    // the submesh's own vertices becomes its first vertex.
    if (idst) {
      auto* out = reinterpret_cast<std::uint16_t*>(idst);
      // A submesh without vertices has no first vertex, and base may already lie past the mesh's
      // last one, so its indices go to vertex 0. That vertex exists, as indices without any
      // vertices were dropped above.
      const std::uint16_t first = static_cast<std::uint16_t>(sub.vertexCount ? base : 0);
      unsigned outside = 0;
      for (std::uint32_t i = 0; i < sub.indexCount; ++i) {
        std::uint16_t value = first;
        if (!sub.indices.empty()) {
          const std::uint16_t index = sub.indices[i];
          if (index < sub.vertexCount) {
            value = static_cast<std::uint16_t>(base + index);
          } else {
            ++outside;
          }
        }
        std::memcpy(out + i, &value, sizeof(value));
      }
      if (outside) {
        engine::log(
            "MeshSerializer: %s submesh %u: %u indices past its %u vertices, set to its "
            "first vertex",
            mesh->GetName(), number, outside, sub.vertexCount);
      }
      idst += std::size_t(sub.indexCount) * is;
    }
    unsigned dropped = 0;
    for (const auto& entry : sub.weights) {
      if (entry.first >= sub.vertexCount) {
        ++dropped;
        continue;
      }
      const VertexWeights& w = entry.second;
      // Slots fill from the front, so the first free one ends the list. With base 100, the
      // submesh's vertex 4 is assigned as 104.
      for (unsigned slot = 0; slot < 4 && !(w.weights[slot] < VertexWeights::kFreeWeight); ++slot)
        mesh->AddBoneAssignment(base + entry.first, w.bones[slot], w.weights[slot]);
    }
    if (dropped) {
      engine::log(
          "MeshSerializer: %s submesh %u: %u bone assignments past its %u vertices "
          "dropped",
          mesh->GetName(), number, dropped, sub.vertexCount);
    }
    // Advanced last, since the vertices, indices and bone assignments above all need the value
    // from before this submesh.
    base += sub.vertexCount;
    ++number;
  }

  // The blocks are now interleaved in one buffer, so the elements share source 0 and their offsets
  // become a running sum: sizes 12, 12 and 8 give 0, 12 and 24. This relies on the elements being
  // declared in the order in which their bytes lie in the vertex.
  std::uint16_t offset = 0;
  for (VertexElement& e : mesh->GetVertexElements()) {
    e.source = 0;
    e.offset = offset;
    offset = static_cast<std::uint16_t>(offset + vertexElementTypeSize(e.type));
  }
  // The collected data is no longer needed; summaries_ stays until the next import.
  submeshes_.clear();
}

}  // namespace mesh
