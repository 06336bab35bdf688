/*
 * Holds one parsed mesh in malloc blocks that the object owns and frees. Presenting passes the
 * loaded bytes to a MeshSerializer, which fills in the layout, buffers and weights; depresenting
 * clears them so that the next parse starts from nothing. Skinning reads the stored vertices and
 * weights but writes only to the caller's copy.
 */
#include "mesh/res_mesh.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "mesh/mesh_serializer.h"

namespace mesh {

ResMesh::ResMesh(const char* name, resource::ResObjManager* registry) : ResObj(name, registry) {}

ResMesh::~ResMesh() {
  DestroyVertexMemBuffer();
  DestroyIndexMemBuffer();
}

void ResMesh::PresentImpl() {
  core::ByteBuffer& data = GetData();
  if (data.size() > 0) {
    MeshSerializer serializer;
    data.setReadPos(0);
    // The result is not used: a file with the wrong header leaves the mesh empty and presenting
    // still finishes.
    serializer.importMesh(&data, this);
  }
  data.reset();
}

void ResMesh::DepresentImpl(bool /*force*/) {
  elements_.clear();
  weights_.clear();
  DestroyVertexMemBuffer();
  DestroyIndexMemBuffer();
  vertex_count_ = 0;
  // AddVertexElement adds to this size, so without the reset a 20-byte vertex would become 40
  // after a second present.
  vertex_size_ = 0;
  index_count_ = 0;
  index_size_ = 0;
  has_colour_ = false;
}

void ResMesh::AddVertexElement(std::uint16_t source, std::uint16_t offset, unsigned type,
                               unsigned semantic, std::uint8_t index) {
  VertexElement e;
  e.source = source;
  e.offset = offset;
  e.type = static_cast<VertexElementType>(type);
  e.semantic = static_cast<VertexElementSemantic>(semantic);
  e.index = index;
  elements_.push_back(e);
  vertex_size_ = static_cast<std::uint16_t>(vertex_size_ + vertexElementTypeSize(type));
  if (semantic == VES_DIFFUSE) has_colour_ = true;
}

std::uint16_t ResMesh::GetVertexSize(std::uint16_t source) const {
  unsigned size = 0;
  for (const VertexElement& e : elements_)
    if (e.source == source) size += vertexElementTypeSize(e.type);
  return static_cast<std::uint16_t>(size);
}

unsigned ResMesh::AddBoneAssignment(std::uint32_t vertex, std::uint32_t bone, float weight) {
  // Vertex 9 on an empty list makes ten records, the first nine without a bone.
  if (weights_.size() <= vertex) weights_.resize(std::size_t(vertex) + 1);
  VertexWeights& w = weights_[vertex];
  for (unsigned slot = 0; slot < 4; ++slot) {
    // Slots fill from the front, so a bone already stored is met before the first free slot.
    if (w.bones[slot] == bone && w.weights[slot] > VertexWeights::kFreeWeight) return slot;
    if (w.weights[slot] < VertexWeights::kFreeWeight) {
      w.bones[slot] = bone;
      w.weights[slot] = weight;
      return slot;
    }
  }
  return 4;
}

void ResMesh::SetSkeletonName(const char* name) {
  const char* own = GetName();
  const char* slash = std::strrchr(own, '/');
  if (!slash) {
    skeleton_path_ = "";
    return;
  }
  // The + 1 keeps the slash: "models/a/body.mesh" with "body.skel" gives "models/a/body.skel".
  std::string path(own, static_cast<std::size_t>(slash - own) + 1);
  path += name ? name : "";
  skeleton_path_ = path.c_str();
}

bool ResMesh::CreateVeretexMemBuffer(std::uint32_t bytes) {
  DestroyVertexMemBuffer();
  if (bytes == 0) return true;
  vertex_buffer_ = static_cast<std::uint8_t*>(std::malloc(bytes));
  if (!vertex_buffer_) return false;
  // Set only once the block exists, so a failed or zero-byte request leaves a null pointer with
  // size 0.
  vertex_buffer_size_ = bytes;
  return true;
}

bool ResMesh::CreateIndexMemBuffer(std::uint32_t bytes) {
  DestroyIndexMemBuffer();
  if (bytes == 0) return true;
  index_buffer_ = static_cast<std::uint8_t*>(std::malloc(bytes));
  if (!index_buffer_) return false;
  index_buffer_size_ = bytes;
  return true;
}

void ResMesh::DestroyVertexMemBuffer() {
  std::free(vertex_buffer_);
  vertex_buffer_ = nullptr;
  vertex_buffer_size_ = 0;
}

void ResMesh::DestroyIndexMemBuffer() {
  std::free(index_buffer_);
  index_buffer_ = nullptr;
  index_buffer_size_ = 0;
}

bool ResMesh::AnimateVertices(const engine::Mat4* boneMatrices, unsigned boneCount,
                              unsigned char* out, unsigned outSize) const {
  if (outSize != vertex_buffer_size_) return false;
  // Position is 3 floats at byte 0 of every vertex; a smaller vertex has none to skin.
  if (vertex_size_ < 12 || std::uint64_t(vertex_size_) * vertex_count_ > vertex_buffer_size_)
    return false;
  // The weights list ends at the last weighted vertex; vertices after it keep what the caller
  // copied into out.
  const std::size_t weighted = weights_.size() < vertex_count_ ? weights_.size() : vertex_count_;
  for (std::size_t i = 0; i < weighted; ++i) {
    const VertexWeights& vw = weights_[i];
    float p[3];
    // Positions come from the stored buffer, not from out, so repeated calls do not add up.
    std::memcpy(p, vertex_buffer_ + i * vertex_size_, sizeof(p));
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (unsigned slot = 0; slot < 4; ++slot) {
      const std::uint32_t bone = vw.bones[slot];
      const float w = vw.weights[slot];
      // The first free slot or bone number outside the matrices ends the sum; later slots are not
      // looked at.
      if (bone >= boneCount || !(w > VertexWeights::kFreeWeight)) break;
      const float* m = boneMatrices[bone].m;
      // Matrices are column by column with the translation in m[12] to m[14]. Two bones at weight
      // 0.5 that only shift x by 2 and 4 move the vertex by 3.
      sum[0] += w * (m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12]);
      sum[1] += w * (m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13]);
      sum[2] += w * (m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]);
    }
    std::memcpy(out + i * vertex_size_, sum, sizeof(sum));
  }
  return true;
}

}  // namespace mesh
