// ParticleTechnique: one self-contained particle simulation inside a MyParticleSystem: a fixed
// pool of particle records, emitters in document order, affectors in weight order and at most
// one renderer. Owned by its system; it owns everything it holds (emitters, affectors,
// emitted-emitter copies, the pool, the renderer). Main thread only.
//
// Per update: prepare the pools -> expire -> emit -> affectors -> move -> renderer update.
// Lists: `free_` is first in, first out; `active_` keeps creation order. A pool record is on
// exactly one of them; emitted-emitter copies live in `emitted_pool_` and are on their name's
// free list or on `active_` (and `active_emitted_`).
//
// The draw step queues one custom render command that runs the renderer's Draw later in the
// frame with a copy of the active list, so the technique may change its lists meanwhile.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/mat4.h"
#include "engine/renderer/custom_command.h"
#include "particle_system/particle.h"
#include "particle_system/particle_helper.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace engine {
class Renderer;
}

namespace particle_system {

class MyParticleSystem;
class ParticleAffector;
class ParticleEmitter;
class ParticleRenderer;

class ParticleTechnique {
 public:
  explicit ParticleTechnique(MyParticleSystem* system);
  virtual ~ParticleTechnique();
  ParticleTechnique(const ParticleTechnique&) = delete;
  ParticleTechnique& operator=(const ParticleTechnique&) = delete;

  virtual void Update(float dt);
  virtual void CopyAttributesTo(ParticleTechnique* target) const;
  // Sort position inside the render group.
  virtual Vec2 getPosForZOrder(float x, float y) const;

  // Queues the draw command (see the file comment). `parent` is the system's world
  // transform; `camera` the camera transform handed to world-space and ribbon renderers.
  void Visit(engine::Renderer* renderer, const engine::Mat4& parent, const engine::Mat4& camera,
             float global_z);

  ParticleEmitter* CreateEmitter(const std::string& type);
  // sorted: inserted by weight (OUT: *index receives its position); else appended.
  ParticleAffector* CreateAffector(const std::string& type, int* index, bool sorted);
  ParticleRenderer* CreateRender(const std::string& type, bool tell_quota);
  void SetRender(ParticleRenderer* renderer, bool tell_quota);
  void DestoryEmitter(ParticleEmitter* emitter);
  void DestoryEmitter(int index);
  void DestoryEmitter(const std::string& name);
  void DestoryAffector(ParticleAffector* affector);
  void DestoryAffector(int index);
  void DestoryAffector(const std::string& name);
  void DestoryRender();

  ParticleEmitter* GetEmitter(int index) const;
  ParticleEmitter* GetEmitter(const std::string& name) const;
  int IndexOfEmitter(const std::string& name) const;
  bool IsExistEmitter(const std::string& name) const { return IndexOfEmitter(name) >= 0; }
  int GetNumEmitters() const { return static_cast<int>(emitters_.size()); }
  ParticleAffector* GetAffector(int index) const;
  ParticleAffector* GetAffector(const std::string& name) const;
  int IndexOfAffector(const std::string& name) const;
  bool IsExistAffector(const std::string& name) const { return IndexOfAffector(name) >= 0; }
  int GetNumAffectors() const { return static_cast<int>(affectors_.size()); }
  ParticleRenderer* GetRender() const { return renderer_.get(); }

  void SetVisualParticleQuota(int n);
  int GetVisualParticleQuota() const { return particle_quota_; }
  void SetEmittedEmitterQuota(int n);
  int GetEmittedEmitterQuota() const { return emitter_quota_; }
  void NotityLocalSpace(int mode);
  int GetLocalSpace() const { return local_space_; }
  void setPosition(float x, float y, float z);
  bool IsTemplate() const;
  MyParticleSystem* GetParentSystem() const { return system_; }
  void SetParentSystem(MyParticleSystem* s) { system_ = s; }
  void ResetData();
  void Clear();
  void SetStopEmitted(bool stop) { stop_emitting_ = stop; }
  bool IsStopEmitted() const { return stop_emitting_; }
  void setVisible(bool visible);
  bool isVisible() const { return visible_; }

  bool SetAttribute(unsigned int keyword_hash, const char* text);
  bool GetAttribute(const char* keyword, char* buffer, std::size_t capacity) const;
  void SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const;
  std::vector<std::string> Keywords() const;

  const std::string& GetName() const { return name_; }
  const std::vector<Particle*>& GetActiveParticles() const { return active_; }
  std::size_t GetNumActiveParticles() const { return active_.size(); }
  std::size_t GetNumFreeParticles() const { return free_.size(); }
  const engine::Mat4& GetWorldTransform() const { return world_transform_; }
  Vec3 GetWorldPosition() const { return world_position_; }
  float GetDefaultWidth() const { return default_width_; }
  float GetDefaultHeight() const { return default_height_; }
  float GetDefaultDepth() const { return default_depth_; }
  int GetDiffGroupId() const { return diff_group_id_; }
  // The render group the technique draws in when its system is in `system_group`: the same
  // group, except that a "diff_group_id" other than -1, 0 and 1 moves it by that much, mod 256.
  int GetRenderGroup(int system_group) const {
    if (diff_group_id_ >= -1 && diff_group_id_ <= 1) return system_group;
    return static_cast<int>(static_cast<unsigned>(system_group + diff_group_id_) & 0xFFu);
  }
  bool IsDrawEnabled() const { return draw_enabled_; }

 private:
  void PreparePools();
  void SetupEmittedEmitters();
  void Expire(float dt);
  void EmitParticles(float dt);
  void ExecuteTriggerEmitters(ParticleEmitter* emitter, unsigned int count, float dt);
  void ReturnEmitted(ParticleEmitter* e);
  void RebuildLocalTransform();

  MyParticleSystem* system_;
  std::string name_;
  std::string render_type_;
  Vec3 position_;
  Vec3 axis_{1, 0, 0};
  float angle_ = 0.0f;
  bool local_dirty_ = true;
  engine::Mat4 local_transform_;
  engine::Mat4 world_transform_;
  Vec3 world_position_;
  int particle_quota_ = 50;
  int emitter_quota_ = 0;
  float default_width_ = 64.0f, default_height_ = 64.0f, default_depth_ = 64.0f;
  int diff_group_id_ = 0;
  bool draw_enabled_ = true;
  bool visible_ = true;
  int local_space_ = 1;
  bool stop_emitting_ = false;

  std::vector<std::unique_ptr<ParticleEmitter>> emitters_;
  std::vector<std::unique_ptr<ParticleAffector>> affectors_;
  std::vector<ParticleAffector*> acting_;  // affectors acting this frame (Update's scratch)
  std::unique_ptr<ParticleRenderer> renderer_;

  std::vector<Particle> pool_;
  std::deque<Particle*> free_;
  std::vector<Particle*> active_;

  std::map<std::string, std::vector<std::unique_ptr<ParticleEmitter>>> emitted_pool_;
  std::map<std::string, std::deque<ParticleEmitter*>> emitted_free_;
  std::vector<ParticleEmitter*> active_emitted_;
  bool emitted_setup_done_ = false;

  engine::CustomCommand command_;
  std::vector<Particle*> draw_list_;
  engine::Mat4 draw_transform_;
  engine::Renderer* frame_renderer_ = nullptr;
};

}  // namespace particle_system
