// VertexElement: one attribute of the mesh's vertex layout, as a mesh file declares it, with
// the codes of its data type and meaning. After loading every element has source 0 and its
// offset in the one interleaved vertex (see ResMesh).
#pragma once

#include <cstdint>

namespace mesh {

enum VertexElementType : std::uint16_t {
  VET_FLOAT1 = 0,
  VET_FLOAT2 = 1,
  VET_FLOAT3 = 2,
  VET_FLOAT4 = 3,
  VET_COLOUR = 4,
  VET_SHORT1 = 5,
  VET_SHORT2 = 6,
  VET_SHORT3 = 7,
  VET_SHORT4 = 8,
  VET_UBYTE4 = 9,
  VET_COLOUR_ARGB = 10,
  VET_COLOUR_ABGR = 11,
};

// Only position and diffuse colour are interpreted; other codes are kept as read.
enum VertexElementSemantic : std::uint16_t {
  VES_POSITION = 1,
  VES_BLEND_WEIGHTS = 2,
  VES_BLEND_INDICES = 3,
  VES_NORMAL = 4,
  VES_DIFFUSE = 5,
  VES_SPECULAR = 6,
  VES_TEXTURE_COORDINATES = 7,
};

// Bytes of one value of the type; codes of 12 and above count 0.
inline std::uint16_t vertexElementTypeSize(unsigned type) {
  static const std::uint8_t kSizes[12] = {4, 8, 12, 16, 4, 2, 4, 6, 8, 4, 4, 4};
  return type < 12 ? kSizes[type] : 0;
}

struct VertexElement {
  std::uint16_t source = 0;
  std::uint16_t offset = 0;
  VertexElementType type = VET_FLOAT1;
  VertexElementSemantic semantic = VES_POSITION;
  std::uint8_t index = 0;
};

// Bone influences of one vertex: a weight below kFreeWeight marks a free slot, used slots come
// first.
struct VertexWeights {
  static constexpr float kFreeWeight = 0.000001f;
  std::uint32_t bones[4] = {0, 0, 0, 0};
  float weights[4] = {0, 0, 0, 0};
};

}  // namespace mesh
