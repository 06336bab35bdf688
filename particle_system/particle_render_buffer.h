// ParticleRenderBuffer: the vertices and indices a billboard or ribbon renderer draws, with
// its texture, blend function and program state. Created only for renderers of live
// techniques; owned by its renderer. Main thread only.
//
// Vertex layout (24 bytes): position 3 floats, colour 4 unsigned bytes (float colour x 255,
// truncated), texture u v 2 floats. Fixed indices (billboards) hold, for every quad i,
// 4i, 4i+1, 4i+3, 4i+3, 4i+2, 4i+1 and are built once per capacity; dynamic indices (ribbons)
// are written by the renderer every frame. Each draw streams the used vertices and indices
// through the engine's GL device in one draw call.
//
// Materials: with a texture set, types 0 and 1 blend (one, one minus source alpha) with the
// particle program, whose output is (c.rgb * c.a, c.a * u_alpha) for c = vertex colour x texel:
// u_alpha 1 is ordinary alpha blending, 0 pure additive light. Type 0 always draws with
// u_alpha 1; type 1 with the renderer's add power ratio. Types 2 and up keep (source alpha,
// one minus source alpha) and whatever program state was set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/mat4.h"
#include "engine/renderer/vertex.h"
#include "resource/resource_protocol.h"

namespace engine {
class GLProgramState;
class Renderer;
class SpriteFrame;
class Texture2D;
}  // namespace engine

namespace resource {
class ResObj;
}

namespace particle_system {

class ParticleRenderBuffer : public resource::ResourceProtocol {
 public:
  // Program names in the engine's program cache.
  static constexpr const char* kShaderAddBlend = "Shader_AddBlend";
  static constexpr const char* kShaderAddBlendEtc = "Shader_AddBlend_ETC";

  explicit ParticleRenderBuffer(bool dynamic_indices);
  ~ParticleRenderBuffer() override;
  ParticleRenderBuffer(const ParticleRenderBuffer&) = delete;
  ParticleRenderBuffer& operator=(const ParticleRenderBuffer&) = delete;

  // Adds the two particle programs to `renderer`'s program cache unless they are there.
  static bool EnsurePrograms(engine::Renderer* renderer);

  // Sets both capacities; the arrays are reallocated zero-filled (fixed indices refilled).
  void NotitySizeChange(std::size_t vertex_capacity, std::size_t index_capacity);
  // Streamed buffers hold no GPU objects that a lost context could take; nothing to rebuild.
  void setupVBO() {}
  engine::V3F_C4B_T2F* Vertices() { return vertices_.data(); }
  std::uint16_t* Indices() { return indices_.data(); }
  std::size_t GetVertexCapacity() const { return vertices_.size(); }
  std::size_t GetIndexCapacity() const { return indices_.size(); }

  // Draws through the frame's renderer (see SetFrame); nothing without a program state, a
  // texture, or with counts beyond the capacities.
  void DrawBuffer(std::size_t vertex_count, std::size_t index_count, const engine::Mat4& transform,
                  float ratio);

  // Takes the texture from the csprite `path` of the csprite registry: at once when it has
  // finished loading, else when its asynchronous load (priority 7) completes. The previous
  // resource's pending load is cancelled and its reference dropped.
  void SetTexturePath(const std::string& path);
  // The loaded csprite: its first animation's first frame becomes the texture source; a
  // failed one leaves the buffer without texture.
  void setResource(resource::ResObj* res, void* user_data) override;
  // Texture = the frame's texture; coordinates mapped onto the frame's rectangle: scaled to
  // its size and moved to its corner, so a frame packed anywhere in an atlas shows alone.
  void setSpriteFrame(const engine::SpriteFrame* frame);
  void setTexture(engine::Texture2D* texture);
  engine::Texture2D* getTexture() const { return texture_; }
  void SetMaterialType(int type);
  int GetMaterialType() const { return material_type_; }
  const engine::BlendFunc& getBlendFunc() const { return blend_; }
  void setBlendFunc(const engine::BlendFunc& blend) { blend_ = blend; }
  void setGLProgramState(engine::GLProgramState* state);
  engine::GLProgramState* getGLProgramState() const { return state_; }
  float GetTexScaleU() const { return tex_scale_u_; }
  float GetTexScaleV() const { return tex_scale_v_; }
  // Where the frame's rectangle starts in the texture, as fractions of its size.
  float GetTexOffsetU() const { return tex_offset_u_; }
  float GetTexOffsetV() const { return tex_offset_v_; }
  // The part of the texture a frame picture covers: a particle coordinate c in 0..1 reads
  // the texture at offset + c x scale.
  void SetTexScale(float u, float v) {
    tex_scale_u_ = u;
    tex_scale_v_ = v;
  }
  void SetTexOffset(float u, float v) {
    tex_offset_u_ = u;
    tex_offset_v_ = v;
  }

  // The renderer and projection of the command being executed; set by the technique's draw
  // command before it calls its renderer.
  static void SetFrame(engine::Renderer* renderer, const engine::Mat4& projection);
  // The projection of that command, for renderers that draw through their own GL calls.
  static const engine::Mat4& GetFrameProjection() { return frame_projection_; }

 private:
  void SetupMaterial();
  void CancelLoad();

  engine::Texture2D* texture_ = nullptr;
  engine::BlendFunc blend_;
  engine::GLProgramState* state_ = nullptr;
  bool has_alpha_uniform_ = false;
  int material_type_ = 0;
  std::vector<engine::V3F_C4B_T2F> vertices_;
  std::vector<std::uint16_t> indices_;
  bool dynamic_indices_;
  float tex_scale_u_ = 1.0f;
  float tex_scale_v_ = 1.0f;
  float tex_offset_u_ = 0.0f;
  float tex_offset_v_ = 0.0f;
  resource::ResObj* resource_ = nullptr;  // one reference held
  unsigned int pending_load_ = 0;

  static engine::Renderer* frame_renderer_;
  static engine::Mat4 frame_projection_;
};

}  // namespace particle_system
