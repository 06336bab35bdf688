// ParticleAffector: changes live particles every frame (colour, size, rotation, texture
// frame, speed, direction or position). Owned by its technique, which runs its affectors in
// weight order (lower first) after emitting and before moving the particles. The affector acts
// only inside its window of each system cycle, on particles whose emitter it does not exclude.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "particle_system/particle.h"
#include "particle_system/particle_attribute.h"

namespace particle_system {

class ParticleTechnique;

class ParticleAffector : public ParticleAttribute {
 public:
  ParticleAffector(ParticleTechnique* technique, const std::string& type_name);
  ~ParticleAffector() override = default;
  ParticleAffector(const ParticleAffector&) = delete;
  ParticleAffector& operator=(const ParticleAffector&) = delete;

  bool SetAttribute(unsigned int keyword_hash, const char* text) override;
  bool GetAttribute(const char* keyword, char* buffer, std::size_t capacity) const override;
  void SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;
  std::vector<std::string> Keywords() const override;

  virtual void EffectParticle(Particle* p, float dt) = 0;
  virtual void CopyAttributesTo(ParticleAffector* target) const;
  virtual bool IsFitParticle(const Particle* p) const;
  virtual void InitParticle(Particle*) {}
  virtual void PreAffector(float) {}
  virtual std::uint32_t GetAffectorWeight() const { return 0; }
  virtual void ResetData() { clock_ = 0.0f; }

  // The per-frame entry point: BeginFrame, then EffectParticle on every fitting particle.
  void ProcessParticles(float dt);
  // Advances the clock; true (after PreAffector) when the affector acts this frame. The
  // technique uses it to run all its affectors in one pass over the particles.
  bool BeginFrame(float dt);
  // IsFitParticle for the per-frame pass, without a virtual call: every type's own conditions
  // are either `visual_only_` or checked once per frame by CanAct.
  bool Fits(const Particle* p) const {
    if (p->time_to_live_ <= 0.0f) return false;
    if (visual_only_ && p->kind_ != Particle::kVisual) return false;
    return excluded_.empty() || !IsExcluded(p);
  }
  void SetParent(ParticleTechnique* t) { technique_ = t; }
  ParticleTechnique* GetParent() const { return technique_; }
  void AddEmitterToExclude(const std::string& name);
  void RemoveEmitterToExclude(const std::string& name);
  void SetEmittersToExclude(const std::vector<std::string>& names) { excluded_ = names; }

  const std::string& GetType() const { return type_name_; }
  const std::string& GetName() const { return name_; }
  bool IsEnabled() const { return enabled_; }

 protected:
  // Per-frame condition of a type (the colour affector needs entries).
  virtual bool CanAct() const { return true; }
  bool IsExcluded(const Particle* p) const;
  virtual bool SetTypeAttribute(unsigned int, const char*) { return false; }
  virtual bool GetTypeAttribute(const char*, std::string*) const { return false; }
  virtual void SaveTypeScript(ScriptWriter&) const {}
  virtual std::vector<std::string> TypeKeywords() const { return {}; }
  virtual void CopyTypeAttributesTo(ParticleAffector*) const {}

  std::string type_name_;
  std::string name_;
  std::vector<std::string> excluded_;
  ParticleTechnique* technique_;
  float clock_ = 0.0f;
  float window_start_ = 0.0f;
  float window_end_ = 1.0f;
  bool enabled_ = true;
  bool visual_only_ = false;  // accepts visual particles only (scale, texture animator)
};

class ParticleAffectorFactory {
 public:
  explicit ParticleAffectorFactory(std::string type) : type_(std::move(type)) {}
  virtual ~ParticleAffectorFactory() = default;
  const std::string& GetType() const { return type_; }
  virtual ParticleAffector* CreateAffector(ParticleTechnique* technique) = 0;

 private:
  std::string type_;
};

template <class T>
class ParticleAffectorFactoryOf : public ParticleAffectorFactory {
 public:
  explicit ParticleAffectorFactoryOf(const char* type) : ParticleAffectorFactory(type) {}
  ParticleAffector* CreateAffector(ParticleTechnique* technique) override {
    return new T(technique, GetType());
  }
};

}  // namespace particle_system
