// ResMesh: the resource object of one parsed mesh file (see MeshSerializer for the format).
// Holds what a renderer uploads and what skinning reads:
//
//   vertex buffer   vertex count x vertex size bytes, one interleaved stream. Every element
//                   has source 0 and offset = running sum of the element sizes in declaration
//                   order; the 3D entity reads position (3 floats) at byte 0, texture
//                   coordinates (2 floats) at byte 12 and, with the has-colour flag, a colour
//                   (4 normalised unsigned bytes) at byte 20.
//   index buffer    index count x 16-bit indices, already offset to the merged vertex buffer.
//   bone weights    one VertexWeights per vertex (up to the last weighted vertex).
//   skeleton path   the linked skeleton file beside the mesh's own name; empty without one.
//
// Presenting parses the bytes read and frees them at once, so a ready mesh holds only these
// buffers; depresenting frees them (the skeleton path stays). Main thread only, like every
// resource object.
#pragma once

#include <cstdint>
#include <vector>

#include "core/cry_stack_string.h"
#include "engine/math/mat4.h"
#include "mesh/vertex_element.h"
#include "resource/res_obj.h"

namespace mesh {

class ResMesh : public resource::ResObj {
 public:
  ResMesh(const char* name, resource::ResObjManager* registry);
  ~ResMesh() override;

  void PresentImpl() override;
  void DepresentImpl(bool force) override;

  void AddVertexElement(std::uint16_t source, std::uint16_t offset, unsigned type,
                        unsigned semantic, std::uint8_t index);
  // Sum of the sizes of the elements of that source.
  std::uint16_t GetVertexSize(std::uint16_t source) const;
  // Stores the bone in the vertex's first free slot (growing the weights list to the vertex).
  // Returns the slot used, the slot already holding that bone, or 4 when all four are taken.
  unsigned AddBoneAssignment(std::uint32_t vertex, std::uint32_t bone, float weight);
  // The skeleton file `name` in the directory of the mesh's own resource name; without a '/'
  // in that name the mesh has no skeleton.
  void SetSkeletonName(const char* name);
  bool HasSkeleton() const { return !skeleton_path_.empty(); }

  // Frees the old block and allocates `bytes` uninitialised bytes; false when the memory
  // cannot be had (the buffer is then empty).
  bool CreateVeretexMemBuffer(std::uint32_t bytes);
  bool CreateIndexMemBuffer(std::uint32_t bytes);
  void DestroyVertexMemBuffer();
  void DestroyIndexMemBuffer();

  // Processor skinning of the positions. `out` holds a copy of the vertex buffer (outSize must
  // be its size); for each vertex with a weights record the first 12 bytes become the weighted
  // sum of boneMatrices[bone] x (x, y, z, 1). False, touching nothing, for a wrong size or a
  // layout without a 3-float position at byte 0.
  bool AnimateVertices(const engine::Mat4* boneMatrices, unsigned boneCount, unsigned char* out,
                       unsigned outSize) const;

  // What a renderer uploads.
  std::uint32_t GetVertexCount() const { return vertex_count_; }
  std::uint16_t GetVertexSize() const { return vertex_size_; }
  const std::uint8_t* GetVertexBuffer() const { return vertex_buffer_; }
  std::uint8_t* GetVertexBuffer() { return vertex_buffer_; }
  std::uint32_t GetVertexBufferSize() const { return vertex_buffer_size_; }
  std::uint32_t GetIndexCount() const { return index_count_; }
  std::uint16_t GetIndexSize() const { return index_size_; }
  const std::uint8_t* GetIndexBuffer() const { return index_buffer_; }
  std::uint8_t* GetIndexBuffer() { return index_buffer_; }
  std::uint32_t GetIndexBufferSize() const { return index_buffer_size_; }
  bool HasColour() const { return has_colour_; }
  const char* GetSkeletonPath() const { return skeleton_path_.c_str(); }

  const std::vector<VertexElement>& GetVertexElements() const { return elements_; }
  std::vector<VertexElement>& GetVertexElements() { return elements_; }
  const std::vector<VertexWeights>& GetBoneWeights() const { return weights_; }

  void SetVertexCount(std::uint32_t n) { vertex_count_ = n; }
  void SetIndexCount(std::uint32_t n) { index_count_ = n; }
  void SetIndexSize(std::uint16_t n) { index_size_ = n; }

 private:
  core::CryStackStringT<char, 256> skeleton_path_;
  std::uint32_t vertex_count_ = 0;
  std::uint16_t vertex_size_ = 0;
  std::uint8_t* vertex_buffer_ = nullptr;
  std::uint32_t vertex_buffer_size_ = 0;
  std::vector<VertexElement> elements_;
  std::uint32_t index_count_ = 0;
  std::uint16_t index_size_ = 0;
  std::uint8_t* index_buffer_ = nullptr;
  std::uint32_t index_buffer_size_ = 0;
  std::vector<VertexWeights> weights_;
  bool has_colour_ = false;
};

}  // namespace mesh
