// ParticleEmitter: decides each frame how many particles its technique creates and gives each
// new particle its start state. Owned by its technique. The six types (point, box, circle,
// line, position, sphere) differ in where a particle starts and, for three, where it heads.
//
// Emission count: the clock advances by dt reduced modulo the system cycle; inside the window
// the accumulator remainder + dt * rate is cut to a 16-bit count and the remainder keeps the
// rest (so a rate of 100000 in one second gives 100000 - 65536 and keeps 65536 for later).
#pragma once

#include <cstdint>
#include <string>

#include "particle_system/particle.h"
#include "particle_system/particle_attribute.h"

namespace particle_system {

class ParticleTechnique;

class ParticleEmitter : public Particle, public ParticleAttribute {
 public:
  ParticleEmitter(ParticleTechnique* technique, const std::string& type_name);
  ~ParticleEmitter() override;
  ParticleEmitter(const ParticleEmitter&) = delete;
  ParticleEmitter& operator=(const ParticleEmitter&) = delete;

  using Particle::CopyAttributesTo;
  virtual void SetParticleDirection(const Vec3& v);
  virtual void InitParticle(Particle* p);
  virtual void InitParticlePos(Particle* p);
  virtual void InitParticleColor(Particle* p);
  virtual void InitParticleVelocity(Particle* p);
  virtual void InitParticleDirection(Particle* p);
  virtual void InitParticleLiveTime(Particle* p);
  virtual void InitParticleDimensions(Particle* p);
  virtual void CopyAttributesTo(ParticleEmitter* target) const;

  bool SetAttribute(unsigned int keyword_hash, const char* text) override;
  bool GetAttribute(const char* keyword, char* buffer, std::size_t capacity) const override;
  bool SetDynAttrib(unsigned int keyword_hash, DynamicAttribute* value) override;
  void SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const override;
  std::vector<std::string> Keywords() const override;

  std::uint32_t GetEmissionCount(float dt);
  std::uint32_t GetLastEmissionCount() const { return last_count_; }
  void SetCycleTime(float a, float b);
  void ResetData();
  float GenerateAngle();

  void SetDynAngle(DynamicAttribute* v) { ReplaceDynamic(angle_, v); }
  void SetDynWidth(DynamicAttribute* v) { ReplaceDynamic(width_dyn_, v); }
  void SetDynHeight(DynamicAttribute* v) { ReplaceDynamic(height_dyn_, v); }
  void SetDynDepth(DynamicAttribute* v) { ReplaceDynamic(depth_dyn_, v); }
  void SetDynVelocity(DynamicAttribute* v) { ReplaceDynamic(velocity_dyn_, v); }
  void SetDynSize(DynamicAttribute* v) { ReplaceDynamic(all_size_, v); }
  void SetDynLiveTime(DynamicAttribute* v) { ReplaceDynamic(live_time_, v); }

  const std::string& GetType() const { return type_name_; }
  const std::string& GetName() const { return name_; }
  const std::string& GetEmittedName() const { return emitted_name_; }
  bool IsEmitted() const { return is_emitted_; }
  void SetEmitted(bool e) { is_emitted_ = e; }
  bool IsLiveForever() const { return emitter_live_forever_; }
  bool IsBurst() const { return burst_; }
  void SetTechnique(ParticleTechnique* t) { technique_ = t; }
  ParticleTechnique* GetTechnique() const { return technique_; }
  const Vec3& GetEmitterPosition() const { return emitter_position_; }
  void SetEmitterPosition(const Vec3& p) { emitter_position_ = p; }
  const Vec3& GetDirection() const { return direction_; }
  float GetEmissionRate() const { return emission_rate_; }
  float GetCycleStart() const { return cycle_start_; }
  float GetCycleEnd() const { return cycle_end_; }
  float GetRemainder() const { return remainder_; }
  const Color4F& GetStartColor() const { return start_colour_; }
  const Color4F& GetEndColor() const { return end_colour_; }

 protected:
  // Position within the system cycle, 0..1: where every dynamic value is read.
  float SampleTime() const;
  float SystemCycle() const;
  // Type-specific keywords; base implementations know none.
  virtual bool SetTypeAttribute(unsigned int, const char*) { return false; }
  virtual bool GetTypeAttribute(const char*, std::string*) const { return false; }
  virtual void SaveTypeScript(ScriptWriter&) const {}
  virtual std::vector<std::string> TypeKeywords() const { return {}; }
  virtual void CopyTypeAttributesTo(ParticleEmitter*) const {}

  ParticleTechnique* technique_;
  std::string type_name_;
  std::string name_;
  Vec3 direction_{1, 0, 0};
  Vec3 perpendicular_{0, 1, 0};
  Vec3 emitter_position_;
  float emission_rate_ = 10.0f;
  float cycle_start_ = 0.0f;
  float cycle_end_ = 3.0f;
  bool cyclic_ = true;
  bool burst_ = false;
  bool emitter_live_forever_ = false;
  float remainder_ = 0.0f;
  float clock_ = 0.0f;
  Color4F start_colour_;
  Color4F end_colour_;
  std::uint32_t last_count_ = 0;
  std::string emitted_name_;
  bool is_emitted_ = false;
  bool use_all_size_ = false;
  DynamicAttribute* live_time_ = nullptr;
  DynamicAttribute* angle_ = nullptr;
  DynamicAttribute* width_dyn_ = nullptr;
  DynamicAttribute* height_dyn_ = nullptr;
  DynamicAttribute* depth_dyn_ = nullptr;
  DynamicAttribute* all_size_ = nullptr;
  DynamicAttribute* velocity_dyn_ = nullptr;
};

class ParticleEmitterFactory {
 public:
  explicit ParticleEmitterFactory(std::string type) : type_(std::move(type)) {}
  virtual ~ParticleEmitterFactory() = default;
  const std::string& GetType() const { return type_; }
  virtual ParticleEmitter* CreateEmitter(ParticleTechnique* technique) = 0;

 private:
  std::string type_;
};

// The factory of emitter class T, registered under `type`.
template <class T>
class ParticleEmitterFactoryOf : public ParticleEmitterFactory {
 public:
  explicit ParticleEmitterFactoryOf(const char* type) : ParticleEmitterFactory(type) {}
  ParticleEmitter* CreateEmitter(ParticleTechnique* technique) override {
    return new T(technique, GetType());
  }
};

}  // namespace particle_system
