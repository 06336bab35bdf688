// ParticleRenderer: turns a technique's active particles into pixels. The technique tells it
// the quota, space mode, texture and material when they change, calls UpdateParticleSystem
// once per update and FadeOutParticle / ParticleExpired as particles die, and queues a
// deferred Draw(copy of the active list, transform) that the engine's renderer runs later in
// the frame. Renderers of templates only record their settings; they own no GPU objects.
// Owned by the technique; main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/math/mat4.h"
#include "particle_system/particle.h"
#include "particle_system/particle_attribute.h"

namespace particle_system {

class ParticleTechnique;

class ParticleRenderer : public ParticleAttribute {
 public:
  enum Kind { kBillboard = 0, kEntity = 1, kEmittedSystem = 2, kRibbonTrail = 3 };

  ParticleRenderer(ParticleTechnique* technique, const std::string& type_name, int kind);
  ~ParticleRenderer() override = default;
  ParticleRenderer(const ParticleRenderer&) = delete;
  ParticleRenderer& operator=(const ParticleRenderer&) = delete;

  bool SetAttribute(unsigned int keyword_hash, const char* text) override;
  bool GetAttribute(const char* keyword, char* buffer, std::size_t capacity) const override;
  void SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;
  std::vector<std::string> Keywords() const override;

  virtual void CopyAttributesTo(ParticleRenderer* target) const;
  virtual void Draw(const std::vector<Particle*>& particles, const engine::Mat4& transform) = 0;
  virtual void NotifyParticleQuota(unsigned int quota) { quota_ = quota; }
  virtual void NotityLocalSpace(int) {}
  virtual void SetMaterialTexture(const std::string& name);
  virtual void ParticleExpired(Particle*) {}
  virtual void SetMaterialType(int type) { material_type_ = type; }
  virtual void ResetData() {}
  virtual void UpdateParticleSystem(const std::vector<Particle*>&, float) {}
  // True keeps a dying particle active for the renderer to fade it out.
  virtual bool FadeOutParticle(Particle*, float) { return false; }
  virtual void Recomplie() {}
  virtual void setVisible(bool) {}

  int GetKind() const { return kind_; }
  const std::string& GetType() const { return type_name_; }
  const std::string& GetTextureName() const { return texture_name_; }
  const std::string& GetFullTexturePath() const { return full_texture_path_; }
  int GetMaterialType() const { return material_type_; }
  float GetAddPowerRatio() const { return add_power_ratio_; }
  unsigned int GetQuota() const { return quota_; }
  ParticleTechnique* GetTechnique() const { return technique_; }
  void SetTechnique(ParticleTechnique* t) { technique_ = t; }

 protected:
  virtual bool SetTypeAttribute(unsigned int, const char*) { return false; }
  virtual bool GetTypeAttribute(const char*, std::string*) const { return false; }
  virtual void SaveTypeScript(ScriptWriter&) const {}
  virtual std::vector<std::string> TypeKeywords() const { return {}; }
  virtual void CopyTypeAttributesTo(ParticleRenderer*) const {}
  bool IsTemplateOwner() const;

  std::string type_name_;
  int kind_;
  ParticleTechnique* technique_;
  std::string texture_name_;
  std::string full_texture_path_;
  int material_type_ = 0;
  unsigned int quota_ = 0;
  float add_power_ratio_ = 0.0f;
};

// Renderer factories: the data manager registers all four renderer types when it is created.
class ParticleRendererFactory {
 public:
  explicit ParticleRendererFactory(std::string type) : type_(std::move(type)) {}
  virtual ~ParticleRendererFactory() = default;
  const std::string& GetType() const { return type_; }
  virtual ParticleRenderer* CreateRenderer(ParticleTechnique* technique) = 0;

 private:
  std::string type_;
};

template <class T>
class ParticleRendererFactoryOf : public ParticleRendererFactory {
 public:
  explicit ParticleRendererFactoryOf(const char* type) : ParticleRendererFactory(type) {}
  ParticleRenderer* CreateRenderer(ParticleTechnique* technique) override {
    return new T(technique, GetType());
  }
};

}  // namespace particle_system
