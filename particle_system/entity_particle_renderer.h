// EntityParticleRenderer ("Entity"): draws a 3D mesh (mesh::Ent3D) at every visual particle,
// scaled by the particle's size against the technique's default size, turned by its rotation
// about the renderer's axis, tinted by its colour, with scrolling texture coordinates and an
// optional skeletal animation.
//
// Slots: one entity per particle of the quota, built when the quota changes (live techniques
// only; a template's renderer only records its settings). A particle takes a free slot the
// first time it is drawn (round robin from the search cursor), keeps it in its render slot and
// gives it back when it expires. Particles beyond the free slots are not drawn that frame.
//
// The entities load their mesh, skeleton and texture through the registries; until the first
// entity has its texture and its mesh, nothing is drawn, and the animation ("action" unless
// set) is enabled on every entity once the first entity's mesh turns out to have a skeleton.
//
// Draw runs inside the technique's render command, so the entities draw at once with that
// command's projection. Owns the entities and its two scroll values (handed back to the
// dynamic-value pool when it goes). Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "particle_system/particle_renderer.h"

namespace mesh {
class Ent3D;
}

namespace particle_system {

class EntityParticleRenderer : public ParticleRenderer {
 public:
  static constexpr const char* kDefaultAnimation = "action";

  EntityParticleRenderer(ParticleTechnique* technique, const std::string& type);
  ~EntityParticleRenderer() override;

  void Draw(const std::vector<Particle*>& particles, const engine::Mat4& transform) override;
  void NotifyParticleQuota(unsigned int quota) override;
  void SetMaterialTexture(const std::string& name) override;
  void SetMaterialType(int type) override;
  void ParticleExpired(Particle* p) override;
  void ResetData() override;
  void UpdateParticleSystem(const std::vector<Particle*>& particles, float dt) override;
  void Recomplie() override;
  bool SetDynAttrib(unsigned int keyword_hash, DynamicAttribute* value) override;

  // Builds one entity per particle of the quota with the current mesh, texture, material, wrap
  // modes and (when the mesh is known to have a skeleton) animation.
  void Init();
  // Destroys every entity; particles holding a slot lose it.
  void Clear();
  // There is an entity, the first one has its texture and its mesh is ready. Also applies a
  // pending animation.
  bool CanRender();

  void SetMeshName(const std::string& name);
  // Plays the mesh animation `name` on every entity besides the renderer's own, blended with
  // `weight` (0 stops it), looping or not; kept for entities built later (a quota change).
  void SetBlendedAnimation(const std::string& name, float weight, bool loop);
  void SetULoop(bool wrap);
  void SetVLoop(bool wrap);
  void SetAnimLoop(bool loop);
  void SetAnimName(const std::string& name);
  // A zero vector stands for the default axis (0, -1, 0).
  void SetAxis(const Vec3& axis);
  void SetOffsetU(float u) { offset_u_ = u; }
  void SetOffsetV(float v) { offset_v_ = v; }
  // Takes ownership (null: no scrolling).
  void SetTextureScrollSpeedU(DynamicAttribute* value);
  void SetTextureScrollSpeedV(DynamicAttribute* value);

  const std::string& GetMeshName() const { return mesh_name_; }
  const std::string& GetMeshPath() const { return mesh_path_; }
  const Vec3& GetAxis() const { return axis_; }
  const std::string& GetAnimName() const { return anim_name_; }
  bool IsAnimPending() const { return anim_pending_; }
  std::size_t GetNumEntities() const { return slots_.size(); }
  mesh::Ent3D* GetEntity(std::size_t i) const;
  bool IsSlotInUse(std::size_t i) const { return i < slots_.size() && slots_[i].in_use; }

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleRenderer)

 private:
  struct Slot {
    std::unique_ptr<mesh::Ent3D> entity;
    float scroll_u = 0.0f;  // accumulated scroll
    float scroll_v = 0.0f;
    bool in_use = false;
  };

  // The slot of `p` when it holds a valid one, else -1.
  int SlotOf(const Particle* p) const;
  // Round robin from the cursor; -1 when every slot is in use.
  int TakeFreeSlot();
  void FreeSlot(Slot& slot);
  void ApplyWrapModes();
  struct Blended {
    float weight;
    bool loop;
  };
  void ApplyAnimation();
  void ApplyBlended(mesh::Ent3D* entity, const std::string& name, const Blended& b) const;

  std::string mesh_name_;
  std::string mesh_path_;
  std::vector<Slot> slots_;
  DynamicAttribute* scroll_u_ = nullptr;  // owned
  DynamicAttribute* scroll_v_ = nullptr;  // owned
  float offset_u_ = 0.0f;
  float offset_v_ = 0.0f;
  bool wrap_u_ = true;
  bool wrap_v_ = true;
  Vec3 axis_{0.0f, -1.0f, 0.0f};
  std::string anim_name_ = kDefaultAnimation;
  bool anim_loop_ = false;
  bool anim_pending_ = true;
  std::map<std::string, Blended> blended_;  // by SetBlendedAnimation
  int cursor_ = 0;
  // The time of the technique's last update, which the next draw advances the animations by.
  float update_time_ = 0.0f;
};

using EntityParticleRendererFactory = ParticleRendererFactoryOf<EntityParticleRenderer>;

}  // namespace particle_system
