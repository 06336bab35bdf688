// MyParticleSystem: a particle effect on screen, a scene node that owns its techniques and
// keeps the clock (elapsed time, cycle, time-out, time scale), the world transform and the
// controls the scripts call. Copies are made from templates (ParticleDataManager) by Create;
// templates never update, draw or load resources. Main thread only.
//
// Clock: update(dt) adds dt * time scale to the elapsed time; a non-cyclic system whose
// elapsed time reaches its time-out disables and hides itself and calls its play-end
// listener once (see SetPlayEndListener).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/mat4.h"
#include "engine/math/quaternion.h"
#include "engine/math/rect.h"
#include "engine/scene/node.h"
#include "particle_system/particle_helper.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace world {
class GameScene;
}

namespace particle_system {

class ParticleTechnique;

class MyParticleSystem : public engine::Node {
 public:
  // Called once when a non-cyclic system times out (main thread, from update).
  using PlayEndListener = std::function<void()>;

  // An empty system (no techniques) named `name`, autoreleased.
  static MyParticleSystem* create(const std::string& name);
  // The effect `name` copied from its template (parsed on first use; the empty template when
  // its script cannot be loaded), placed in `scene`'s render group `group` (when a scene is
  // given), autoreleased; null for an empty name.
  static MyParticleSystem* Create(const std::string& name, world::GameScene* scene = nullptr,
                                  int group = 60);
  static MyParticleSystem* CopyData(MyParticleSystem* from, world::GameScene* scene, int group);
  world::GameScene* GetScene() const { return scene_; }

  // Template construction (the data manager's): not autoreleased, owned by the manager.
  static MyParticleSystem* NewTemplate(const std::string& name);

  void AssignFrom(const MyParticleSystem& other);

  ParticleTechnique* CreateTechnique();
  ParticleTechnique* CreateTechnique(const ParticleTechnique* source);
  void DestoryTechnique(int index);
  bool InsertTechnique(int from, int to);
  ParticleTechnique* GetTechnique(int index) const;
  int GetNumTechniques() const { return static_cast<int>(techniques_.size()); }
  int GetIndexTechnique(const std::string& name) const;

  void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_; }
  void ResetData();
  void SetStopEmitted(bool stop);
  void SetLocalSpace(int mode);
  void SetLoopTime(float f) { time_out_ = f * cycle_total_time_; }
  void SetParticleSystemScale(float x, float y, float z);
  Vec3 GetParticleSystemScale() const { return scale_; }
  void SetRotation(const engine::Quaternion& q);
  void SetZRotation(float radians);
  void setPosition(const engine::Vec2& position) override;
  void setPosition(float x, float y) { setPosition(engine::Vec2(x, y)); }
  void setPosition(float x, float y, float z);
  float GetPositionZ() const { return z_; }
  void SetRenderGroupID(int id) { render_group_ = static_cast<unsigned char>(id); }
  int GetRenderGroupID() const { return render_group_; }
  void SetWorldTransform(const engine::Mat4& m);
  const engine::Mat4& GetWorldTransform() const { return world_transform_; }
  // The view transform that world-space techniques and ribbons draw with.
  const engine::Mat4& GetCameraTransform() const { return camera_transform_; }
  void setVisible(bool visible) override;
  void SetCycle(bool cyclic);
  bool IsCycle() const { return cyclic_; }
  void SetTimeOut(float seconds) { time_out_ = seconds; }
  float GetTimeOut() const { return time_out_; }
  void SetPlayEndListener(PlayEndListener listener) { play_end_ = std::move(listener); }

  int GetTotalNum() const;
  int GetTotalActiveNum() const;
  void ChangeTexExtension(const std::string& ext);

  bool SetAttribute(unsigned int keyword_hash, const char* text);
  bool GetAttribute(const char* keyword, char* buffer, std::size_t capacity) const;
  void SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* root) const;
  std::vector<std::string> Keywords() const;

  const std::string& GetTemplateName() const { return template_name_; }
  bool IsTemplate() const { return is_template_; }
  void SetTemplate(bool t) { is_template_ = t; }
  float GetCycleTotalTime() const { return cycle_total_time_; }
  float GetElapsedTime() const { return elapsed_; }
  float GetTimeScale() const { return time_scale_; }
  float GetSpeedScale() const { return speed_scale_; }
  const engine::Rect& GetBound() const { return bound_; }

  void update(float dt) override;
  void draw(engine::Renderer* renderer, const engine::Mat4& transform,
            std::uint32_t flags) override;

 protected:
  MyParticleSystem();
  ~MyParticleSystem() override;

 private:
  class GroupNode;

  void RefreshWorldTransform();
  void RegisterUpdate();
  // A system made without a scene and then placed in a render group of one (a map's effect)
  // takes that scene as its own, with its techniques' other groups.
  void AdoptScene();
  // One GroupNode in each other render group a technique names, once the system is placed.
  void PlaceTechniqueGroups();
  void RemoveTechniqueGroups();
  bool HasGroupNode(int group) const;
  // Visits the techniques that draw in `group` (all of them when `group` is -1), the system's
  // model-view being `transform`.
  void DrawTechniques(engine::Renderer* renderer, const engine::Mat4& transform, int group);

  std::string template_name_;
  PlayEndListener play_end_;
  world::GameScene* scene_ = nullptr;  // not retained: the scene owns the system's group
  engine::Mat4 world_transform_;
  engine::Mat4 camera_transform_;
  bool world_set_directly_ = false;
  engine::Quaternion rotation_;
  Vec3 scale_{1, 1, 1};
  float z_ = 0.0f;
  std::vector<std::unique_ptr<ParticleTechnique>> techniques_;
  // Retained; each is a child of another group of `scene_` and draws the techniques whose
  // "diff_group_id" moves them there (the system itself skips those).
  std::vector<GroupNode*> group_nodes_;
  float time_out_ = 3.0f;
  float cycle_total_time_ = 3.0f;
  float time_scale_ = 1.0f;
  float speed_scale_ = 1.0f;
  engine::Rect bound_{-32, -32, 64, 64};
  unsigned char render_group_ = 60;
  bool enabled_ = true;
  bool is_template_ = false;
  bool cyclic_ = true;
  float elapsed_ = 0.0f;
};

}  // namespace particle_system
