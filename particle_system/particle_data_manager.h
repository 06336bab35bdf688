// ParticleDataManager: the process-wide registry of the particle subsystem. It owns the
// templates (parsed systems, keyed by the name hash alone), the emitter, affector and renderer
// factories (keyed by the hash of their type names), the pool of idle dynamic values, the
// script reader and the three content directories. The reserved empty template
// "corefxx_empty_ps" lives as long as the manager and stands in for any effect whose script
// cannot be loaded. Created on first use; PurgeParticleDataMgr destroys it. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace particle_system {

class DynamicAttribute;
class MyParticleSystem;
class ParticleAffector;
class ParticleAffectorFactory;
class ParticleEmitter;
class ParticleEmitterFactory;
class ParticleRenderer;
class ParticleRendererFactory;
class ParticleSystemReader;
class ParticleTechnique;

class ParticleDataManager {
 public:
  static constexpr const char* kEmptyTemplateName = "corefxx_empty_ps";

  static ParticleDataManager* SharedParticleDataMgr();
  static void PurgeParticleDataMgr();

  MyParticleSystem* ParseScript(const std::string& path, const std::string& name);
  bool SaveScript(const MyParticleSystem* system, const std::string& path);
  ParticleSystemReader* GetReader() const { return reader_.get(); }

  MyParticleSystem* GetTemplate(const std::string& name) const;
  bool IsParticleTemplateExist(const std::string& name) const { return GetTemplate(name); }
  MyParticleSystem* CreateTemplate(const std::string& name);
  // The empty template is never destroyed by these (only by PurgeParticleDataMgr).
  void DestoryTemplate(const std::string& name);
  void DestoryAllTemplateSystem();
  std::size_t GetNumTemplates() const { return templates_.size(); }

  // The manager takes ownership; a factory already registered under the same type hash is
  // replaced and left to whoever registered it.
  void AddEmitterFactory(ParticleEmitterFactory* f);
  void AddAffectorFactory(ParticleAffectorFactory* f);
  void AddRendererFactory(ParticleRendererFactory* f);
  ParticleEmitterFactory* GetEmitterFactory(const std::string& type) const;
  ParticleAffectorFactory* GetAffectorFactory(const std::string& type) const;
  ParticleRendererFactory* GetRendererFactory(const std::string& type) const;
  ParticleEmitter* CreateEmitter(const std::string& type, ParticleTechnique* t);
  ParticleAffector* CreateAffector(const std::string& type, ParticleTechnique* t);
  ParticleRenderer* CreateRenderer(const std::string& type, ParticleTechnique* t);
  void DestroyEmitterFactory(const std::string& type);
  void DestroyAffectorFactory(const std::string& type);
  void DestoryRendererFactory(const std::string& type);

  // A pooled value reset to `kind` (0 pass-through, 1 fixed, 2 random, 3 curved).
  DynamicAttribute* CreateDynamicAttribute(int kind);
  // Hands a value back to the pool (null is ignored).
  void ReturnDynamicAttribute(DynamicAttribute* value);
  std::size_t GetNumPooledDynamicAttributes() const { return dyn_pool_.size(); }

  const std::string& GetTextureDirectory() const { return texture_dir_; }
  const std::string& GetMeshDirectory() const { return mesh_dir_; }
  const std::string& GetScriptDirectory() const { return script_dir_; }
  void SetScriptDirectory(const std::string& dir) { script_dir_ = dir.substr(0, 255); }
  void SetTextureDirectory(const std::string& dir) { texture_dir_ = dir.substr(0, 255); }

 private:
  ParticleDataManager();
  ~ParticleDataManager();

  std::unordered_map<unsigned int, MyParticleSystem*> templates_;
  std::unordered_map<unsigned int, ParticleEmitterFactory*> emitter_factories_;
  std::unordered_map<unsigned int, ParticleAffectorFactory*> affector_factories_;
  std::unordered_map<unsigned int, ParticleRendererFactory*> renderer_factories_;
  std::vector<DynamicAttribute*> dyn_pool_;
  std::unique_ptr<ParticleSystemReader> reader_;
  std::string texture_dir_ = "assets/effect/texture/";
  std::string mesh_dir_ = "assets/effect/mesh/";
  std::string script_dir_ = "assets/effect/script/";
  bool purging_ = false;

  static ParticleDataManager* instance_;
};

}  // namespace particle_system
