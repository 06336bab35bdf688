// EmittedPSParticleRenderer ("EmittedPS"): shows a whole particle effect at every visual
// particle (sparks that each carry their own smoke). The effects are copies of the template
// named by "ps_template", ordinary systems in the owning system's game scene and render group;
// the scene updates and draws them, this renderer only hands them out and places them. A copy
// of an effect makes its systems before it is placed in a scene, so a system joins the scene
// when it is first shown. The technique runs its Draw during its update.
//
// Pool: at most 20 systems (kMaxSystems), made when the quota or the template changes, each
// hidden and disabled until a particle takes it: the first hidden one in a round robin from the
// search cursor. A particle keeps its system in its render slot; when it expires the system is
// reset, hidden and disabled again. Particles beyond the pool are not shown.
//
// An effect never emits itself: a template naming the effect that owns the renderer is ignored,
// and so is one naming an effect whose systems are being made further up the same chain (A
// emitting B emitting A), which would otherwise make copies without end.
//
// Holds one reference to each system and takes them out of the scene when it goes. Main
// thread only.
#pragma once

#include <string>
#include <vector>

#include "particle_system/particle_renderer.h"

namespace particle_system {

class MyParticleSystem;

class EmittedPSParticleRenderer : public ParticleRenderer {
 public:
  static constexpr unsigned int kMaxSystems = 20;

  EmittedPSParticleRenderer(ParticleTechnique* technique, const std::string& type);
  ~EmittedPSParticleRenderer() override;

  void Draw(const std::vector<Particle*>& particles, const engine::Mat4& transform) override;
  void NotifyParticleQuota(unsigned int quota) override;
  void ParticleExpired(Particle* p) override;
  void ResetData() override;
  void setVisible(bool visible) override;
  void CopyAttributesTo(ParticleRenderer* target) const override;

  // Makes systems until there are as many as the quota.
  void Init();
  // Every system leaves its parent and is released; particles holding one lose it.
  void Clear();

  void SetPSTemplate(const std::string& name);
  const std::string& GetPSTemplate() const { return template_name_; }
  // x and y reach the systems; z is recorded only.
  void setPSScale(const Vec3& scale);
  const Vec3& GetPSScale() const { return scale_; }
  void SetZRotation(float radians);
  float GetZRotation() const { return z_rotation_; }
  bool IsCanRender() const { return can_render_; }
  std::size_t GetNumSystems() const { return systems_.size(); }
  MyParticleSystem* GetSystem(std::size_t i) const;

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleRenderer)

 private:
  int SlotOf(const Particle* p) const;
  // The first hidden system from the cursor on; -1 when all are showing.
  int TakeHiddenSystem();
  void Shape(MyParticleSystem* s) const;
  static void Park(MyParticleSystem* s);
  const std::string& OwnerName() const;

  std::vector<MyParticleSystem*> systems_;  // retained
  std::string template_name_;
  Vec3 scale_{1.0f, 1.0f, 1.0f};
  float z_rotation_ = 0.0f;
  int cursor_ = 0;
  bool can_render_ = false;
};

using EmittedPSParticleRendererFactory = ParticleRendererFactoryOf<EmittedPSParticleRenderer>;

}  // namespace particle_system
