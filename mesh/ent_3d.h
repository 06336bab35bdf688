// Ent3D: one drawable instance of a 3D model: a ResMesh, skinned on the processor by its own
// SkeletonInstance posed by its animation states, textured, tinted by a blend colour and with
// scrolling texture coordinates. Not a scene node: its owner (one entity per particle of the
// entity particle renderer) calls PreDraw and Draw with its own transform once per frame.
//
// Road of an entity (each step a listener call from the registries' per-frame update):
//
//   empty --SetMesh--> mesh loading --LoadMeshCompleted--> static:   buffers, program; drawn
//                                                |
//                                                +-- the mesh links a skeleton --> skeleton
//   loading --LoadSkeletonCompleted--> animated: state set, instance, bone matrices, buffers
//   (the vertex buffer rewritten from the skinned copy at every draw), program; drawn.
//
// A mesh or skeleton that fails (state 5) leaves the entity without buffers; it draws nothing.
// Animations enabled before the skeleton arrives are only recorded and enabled with it.
//
// The texture comes either from the owner (setTexture) or from a csprite resource asked for by
// SetMaterialTexture, whose first texture the entity takes when the registry hands it over.
//
// Owns: its GPU buffers (on the renderer's device; deleted with the entity while the device
// lives), one reference each to the mesh, the shared skeleton, the texture resource and the
// program, the skeleton instance, the state set and the bone matrices. The texture itself is
// not retained: it belongs to whoever set it, or to the texture resource, which the entity
// keeps while it draws with one of its textures. Draw queues the entity's own custom command, so
// the entity must outlive the frame it was drawn in. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/color.h"
#include "engine/math/mat4.h"
#include "engine/renderer/custom_command.h"
#include "engine/renderer/vertex.h"
#include "resource/resource_protocol.h"

namespace engine {
class GLDevice;
class GLProgram;
class Texture2D;
}  // namespace engine

namespace csprite {
class ResCsprite;
}

namespace mesh {

class AnimationStateSet;
class ResMesh;
class Skeleton;
class SkeletonInstance;

// 1 additive (source alpha, one); any other value normal (source alpha, one minus source
// alpha).
enum MaterialType { kMaterialNormal = 0, kMaterialAdditive = 1 };

class Ent3D : public resource::ResourceProtocol {
 public:
  // Program keys in the renderer's program cache, and the uniforms the entity sets.
  static const char* const kShaderModelBlend;    // meshes with vertex colour
  static const char* const kShaderModelBlendNC;  // meshes without
  static const char* const kUniformBlendColor;   // vec4
  static const char* const kUniformUvOffset;     // vec2

  // The smallest vertex that holds position and texture coordinates, and with colour.
  static constexpr unsigned kMinVertexSize = 20;
  static constexpr unsigned kMinVertexSizeColour = 24;

  Ent3D();
  ~Ent3D() override;
  Ent3D(const Ent3D&) = delete;
  Ent3D& operator=(const Ent3D&) = delete;

  // --- texture protocol ---
  // Stores only a changed value.
  virtual void setBlendFunc(const engine::BlendFunc& func);
  virtual const engine::BlendFunc& getBlendFunc() const { return blend_func_; }
  virtual engine::Texture2D* getTexture() const { return texture_; }
  // Not retained. A different texture gets the entity's wrap modes at the next draw.
  virtual void setTexture(engine::Texture2D* texture);
  virtual void SetBlendColor(const engine::Color4F& colour) { blend_color_ = colour; }
  // A registry hands over the mesh, the shared skeleton or the texture resource this entity
  // asked for; the texture resource's first texture becomes the entity's texture (none when it
  // failed).
  void setResource(resource::ResObj* res, void* userData) override;

  // Releases the current mesh (and what was built from it) and requests `name` from the mesh
  // registry; an empty name only releases.
  void SetMesh(const char* name);
  // Cancels a pending mesh request and releases the mesh with its buffers and its skeleton.
  void ReleaseMeshRes();
  // Cancels a pending skeleton request, releases the skeleton, deletes the skeleton instance.
  void ReleaseSkeleton();
  // Cancels a pending texture request, releases the old texture resource and requests `name`
  // from the csprite registry; an empty name only releases.
  void SetMaterialTexture(const char* name);
  void SetMaterialType(int type);

  // Enabling records the animation (with its loop flag) and enables its state when the
  // skeleton is there. Disabling a name never enabled returns false.
  bool SetAnimationEnable(const std::string& name, bool enable, bool loop);
  // The weight the animation `name` is blended with (1 unless set); like enabling, it is kept
  // and given to the state when the skeleton arrives.
  void SetAnimationWeight(const std::string& name, float weight);
  void UpdateEnabledAnimations(float seconds);
  // Every requested animation back to time 0.
  void ResetData();
  // Advances and applies the animations and skins the vertices. Whether the entity can be
  // drawn: false while the mesh (or its skeleton) is not ready.
  bool PreDraw(float seconds);
  // Queues the entity's draw on the director's renderer with model-view `transform`.
  void Draw(const engine::Mat4& transform, float globalZ = 0.0f);
  // The draw itself, at once: what the entity's queued command runs, and what an owner that is
  // itself running inside a render command calls (the renderer's queue may not grow while it
  // is being drawn).
  void DrawNow(const engine::Mat4& projection, const engine::Mat4& modelView);

  void CreateBufferVBO();
  void InitShaderProgram();
  // Retains the new program and looks up its uniforms; the same program again changes nothing.
  void SetShaderProgram(engine::GLProgram* program);

  void SetTextureOffset(float u, float v) {
    uv_offset_[0] = u;
    uv_offset_[1] = v;
  }
  // GL wrap modes (GL_REPEAT, GL_CLAMP_TO_EDGE ...), set on the texture at the next draw.
  void SetWrapMode(unsigned int wrapS, unsigned int wrapT);

  // --- state, for owners and tests ---
  ResMesh* GetMesh() const { return mesh_; }
  Skeleton* GetSkeleton() const { return skeleton_; }
  csprite::ResCsprite* GetTextureResource() const { return texture_res_; }
  SkeletonInstance* GetSkeletonInstance() const { return instance_.get(); }
  AnimationStateSet* GetAnimationStateSet() const { return states_.get(); }
  const std::map<std::string, bool>& GetRequestedAnimations() const { return requested_; }
  engine::GLProgram* GetShaderProgram() const { return program_; }
  int GetBlendColorLocation() const { return loc_blend_color_; }
  int GetUvOffsetLocation() const { return loc_uv_offset_; }
  unsigned int GetVertexBufferName() const { return vbo_; }
  unsigned int GetIndexBufferName() const { return ibo_; }
  const engine::Color4F& GetBlendColor() const { return blend_color_; }
  const float* GetTextureOffset() const { return uv_offset_; }
  int GetBoneCount() const { return bone_count_; }
  const engine::Mat4* GetBoneMatrices() const {
    return bone_matrices_.empty() ? nullptr : bone_matrices_.data();
  }

 private:
  void LoadMeshCompleted();
  void LoadSkeletonCompleted();
  void LoadTextureCompleted();
  void ReleaseTextureRes();
  void DeleteBuffers();
  // Logs "OpenGL error ..." for an error the device raised since the last check.
  void CheckGLError(const char* function, int line);
  bool VertexLayoutIsDrawable() const;

  unsigned mesh_request_ = 0;
  unsigned skeleton_request_ = 0;
  unsigned texture_request_ = 0;
  engine::Texture2D* texture_ = nullptr;
  bool texture_from_res_ = false;  // texture_ is the texture resource's first texture
  engine::Color4F blend_color_{1.0f, 1.0f, 1.0f, 1.0f};
  float uv_offset_[2] = {0.0f, 0.0f};
  engine::BlendFunc blend_func_ = engine::BlendFunc::kAlphaNonPremultiplied;
  ResMesh* mesh_ = nullptr;                     // retained
  Skeleton* skeleton_ = nullptr;                // retained
  csprite::ResCsprite* texture_res_ = nullptr;  // retained
  std::vector<engine::Mat4> bone_matrices_;
  int bone_count_ = 0;
  engine::GLProgram* program_ = nullptr;  // retained
  unsigned int vbo_ = 0;
  unsigned int ibo_ = 0;
  int loc_blend_color_ = -1;
  int loc_uv_offset_ = -1;
  bool wrap_dirty_ = true;
  unsigned int wrap_s_;
  unsigned int wrap_t_;
  std::unique_ptr<SkeletonInstance> instance_;
  std::unique_ptr<AnimationStateSet> states_;
  std::map<std::string, bool> requested_;
  std::map<std::string, float> weights_;

  // The device the buffers were made on, and whether it still lives.
  engine::GLDevice* device_ = nullptr;
  std::weak_ptr<const int> device_alive_;
  engine::CustomCommand command_;
};

}  // namespace mesh
