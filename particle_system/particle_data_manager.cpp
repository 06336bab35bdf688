/*
 * Keeps the particle templates, the factories that build emitters, affectors and renderers by type
 * name, and a pool of reusable dynamic values. Lookups go through KeywordHash of the name, and the
 * name itself is not compared afterwards. A creation request finds the factory by type and passes
 * the technique on to it; an unknown type yields null. The manager builds itself on first access
 * and registers the built-in factories in its constructor, while the empty template is added only
 * once instance_ is set.
 */
#include "particle_system/particle_data_manager.h"

#include "particle_system/billboard_particle_renderer.h"
#include "particle_system/dynamic_attribute.h"
#include "particle_system/emitted_ps_particle_renderer.h"
#include "particle_system/entity_particle_renderer.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_box_emitter.h"
#include "particle_system/particle_circle_emitter.h"
#include "particle_system/particle_colour_affector.h"
#include "particle_system/particle_deflector_affector.h"
#include "particle_system/particle_elasticity_affector.h"
#include "particle_system/particle_line_emitter.h"
#include "particle_system/particle_linear_force_affector.h"
#include "particle_system/particle_point_emitter.h"
#include "particle_system/particle_position_emitter.h"
#include "particle_system/particle_randomiser_affector.h"
#include "particle_system/particle_rotation_affector.h"
#include "particle_system/particle_scale_affector.h"
#include "particle_system/particle_sphere_emitter.h"
#include "particle_system/particle_suction_affector.h"
#include "particle_system/particle_system_reader.h"
#include "particle_system/particle_tex_anim_affector.h"
#include "particle_system/particle_vortex_affector.h"
#include "particle_system/path_follower_affector.h"
#include "particle_system/ribbon_particle_renderer.h"

namespace particle_system {

ParticleDataManager* ParticleDataManager::instance_ = nullptr;

ParticleDataManager* ParticleDataManager::SharedParticleDataMgr() {
  if (!instance_) {
    // instance_ is set before the template is made, so a nested call to this method returns the
    // same manager instead of building another.
    instance_ = new ParticleDataManager();
    // The empty template needs the manager to exist already.
    instance_->CreateTemplate(kEmptyTemplateName);
  }
  return instance_;
}

void ParticleDataManager::PurgeParticleDataMgr() {
  // instance_ still points at the manager while its destructor runs, so objects released there can
  // reach it. A later SharedParticleDataMgr call starts afresh, with the built-in factories and
  // default directories.
  delete instance_;
  instance_ = nullptr;
}

namespace {
template <class Map>
void Reserve(Map& m) {
  // The load factor comes first because reserve sizes the buckets from it. Ten is a starting
  // capacity and no limit: eleven affector factories are registered below.
  m.max_load_factor(1.0f);
  m.reserve(10);
}
}  // namespace

ParticleDataManager::ParticleDataManager() : reader_(new ParticleSystemReader()) {
  Reserve(templates_);
  Reserve(emitter_factories_);
  Reserve(affector_factories_);
  Reserve(renderer_factories_);
  AddEmitterFactory(new ParticleCircleEmitterFactory("Circle"));
  AddEmitterFactory(new ParticleBoxEmitterFactory("Box"));
  AddEmitterFactory(new ParticlePointEmitterFactory("Point"));
  AddEmitterFactory(new ParticleLineEmitterFactory("Line"));
  AddEmitterFactory(new ParticlePositionEmitterFactory("Position"));
  AddEmitterFactory(new ParticleSphereEmitterFactory("Sphere"));
  AddAffectorFactory(new ParticleColourAffectorFactory("Colour"));
  AddAffectorFactory(new ParticleLinearForceAffectorFactory("LinearForce"));
  AddAffectorFactory(new ParticleRandomiserAffectorFactory("Randomiser"));
  AddAffectorFactory(new ParticleRotationAffectorFactory("Rotation"));
  AddAffectorFactory(new ParticleScaleAffectorFactory("Scale"));
  AddAffectorFactory(new ParticleTexAnimAffectorFactory("TextureAnimator"));
  AddAffectorFactory(new PathFollowerAffectorFactory("PathFollower"));
  AddAffectorFactory(new ParticleElasticityAffectorFactory("Elasticity"));
  AddAffectorFactory(new ParticleDeflectorAffectorFactory("Deflector"));
  AddAffectorFactory(new ParticleVortexAffectorFactory("Vortex"));
  AddAffectorFactory(new ParticleSuctionAffectorFactory("Suction"));
  AddRendererFactory(new RibbonParticleRendererFactory("RibbonTrail"));
  AddRendererFactory(new BillboardParticleRendererFactory("Billboard"));
  AddRendererFactory(new EntityParticleRendererFactory("Entity"));
  AddRendererFactory(new EmittedPSParticleRendererFactory("EmittedPS"));
}

ParticleDataManager::~ParticleDataManager() {
  // Templates first: their objects hand dynamic values back while the pool still exists.
  purging_ = true;
  DestoryAllTemplateSystem();
  // The factories are owned through these maps, so one that has been replaced in its map is not
  // deleted here.
  for (auto& f : emitter_factories_) delete f.second;
  for (auto& f : affector_factories_) delete f.second;
  for (auto& f : renderer_factories_) delete f.second;
  // The pool holds idle values only; CreateDynamicAttribute takes a value out of it, so one still
  // in use is not deleted here.
  for (DynamicAttribute* d : dyn_pool_) delete d;
}

MyParticleSystem* ParticleDataManager::ParseScript(const std::string& path,
                                                   const std::string& name) {
  return reader_->ParseFile(path, name);
}

bool ParticleDataManager::SaveScript(const MyParticleSystem* system, const std::string& path) {
  return reader_->SaveScript(system, path);
}

MyParticleSystem* ParticleDataManager::GetTemplate(const std::string& name) const {
  // Two names with the same hash reach the same template. The pointer is borrowed; the map keeps
  // its reference.
  auto it = templates_.find(KeywordHash(name.c_str()));
  return it == templates_.end() ? nullptr : it->second;
}

MyParticleSystem* ParticleDataManager::CreateTemplate(const std::string& name) {
  // A name counts as taken when its hash is, so callers have to expect null for duplicates as well
  // as for an empty name.
  if (name.empty() || GetTemplate(name)) return nullptr;
  MyParticleSystem* s = MyParticleSystem::NewTemplate(name);
  templates_[KeywordHash(name.c_str())] = s;
  return s;
}

void ParticleDataManager::DestoryTemplate(const std::string& name) {
  // The empty template stands in for broken effects as long as the manager lives.
  if (KeywordHash(name.c_str()) == KeywordHash(kEmptyTemplateName)) return;
  auto it = templates_.find(KeywordHash(name.c_str()));
  if (it == templates_.end()) return;
  MyParticleSystem* s = it->second;
  // The entry goes before the release, so code that runs during the release can no longer look up
  // the dying template, and the iterator is not used after outside code has run.
  templates_.erase(it);
  s->release();
}

void ParticleDataManager::DestoryAllTemplateSystem() {
  // The templates move to a local map first, so a release that calls back into the manager cannot
  // disturb the loop. The clear() is needed because a moved-from map has no guaranteed content.
  auto all = std::move(templates_);
  templates_.clear();
  for (auto& t : all) t.second->release();
  // The loop releases the empty template too and a new one takes its place here, so a pointer to
  // the old one must not be kept across this call. During destruction purging_ suppresses the
  // replacement.
  if (!purging_) CreateTemplate(kEmptyTemplateName);
}

void ParticleDataManager::AddEmitterFactory(ParticleEmitterFactory* f) {
  // Null is ignored. The key is taken from the factory's own GetType(), so lookups have to use
  // that same string.
  if (f) emitter_factories_[KeywordHash(f->GetType().c_str())] = f;
}
void ParticleDataManager::AddAffectorFactory(ParticleAffectorFactory* f) {
  if (f) affector_factories_[KeywordHash(f->GetType().c_str())] = f;
}
void ParticleDataManager::AddRendererFactory(ParticleRendererFactory* f) {
  if (f) renderer_factories_[KeywordHash(f->GetType().c_str())] = f;
}

namespace {
template <class Map>
typename Map::mapped_type Find(const Map& m, const std::string& type) {
  // find is used instead of operator[], which would insert a null factory for each unknown type
  // and does not work on a const map.
  auto it = m.find(KeywordHash(type.c_str()));
  return it == m.end() ? nullptr : it->second;
}
template <class Map>
void Destroy(Map& m, const std::string& type) {
  auto it = m.find(KeywordHash(type.c_str()));
  if (it == m.end()) return;
  // Unlike registering over an existing type, this deletes the factory, so pointers obtained
  // earlier from the getters become invalid. An unknown type is ignored.
  delete it->second;
  m.erase(it);
}
}  // namespace

ParticleEmitterFactory* ParticleDataManager::GetEmitterFactory(const std::string& type) const {
  return Find(emitter_factories_, type);
}
ParticleAffectorFactory* ParticleDataManager::GetAffectorFactory(const std::string& type) const {
  return Find(affector_factories_, type);
}
ParticleRendererFactory* ParticleDataManager::GetRendererFactory(const std::string& type) const {
  return Find(renderer_factories_, type);
}

ParticleEmitter* ParticleDataManager::CreateEmitter(const std::string& type, ParticleTechnique* t) {
  ParticleEmitterFactory* f = GetEmitterFactory(type);
  // Null tells the caller that no factory is registered for the type.
  return f ? f->CreateEmitter(t) : nullptr;
}
ParticleAffector* ParticleDataManager::CreateAffector(const std::string& type,
                                                      ParticleTechnique* t) {
  ParticleAffectorFactory* f = GetAffectorFactory(type);
  return f ? f->CreateAffector(t) : nullptr;
}
ParticleRenderer* ParticleDataManager::CreateRenderer(const std::string& type,
                                                      ParticleTechnique* t) {
  ParticleRendererFactory* f = GetRendererFactory(type);
  return f ? f->CreateRenderer(t) : nullptr;
}

void ParticleDataManager::DestroyEmitterFactory(const std::string& type) {
  Destroy(emitter_factories_, type);
}
void ParticleDataManager::DestroyAffectorFactory(const std::string& type) {
  Destroy(affector_factories_, type);
}
void ParticleDataManager::DestoryRendererFactory(const std::string& type) {
  Destroy(renderer_factories_, type);
}

DynamicAttribute* ParticleDataManager::CreateDynamicAttribute(int kind) {
  DynamicAttribute* d;
  if (dyn_pool_.empty()) {
    d = new DynamicAttribute();
  } else {
    // The value returned last is reused first.
    d = dyn_pool_.back();
    dyn_pool_.pop_back();
  }
  // Reset runs for pooled values as well as new ones, since ReturnDynamicAttribute stores them
  // with the state of their last use.
  d->Reset(kind);
  return d;
}

void ParticleDataManager::ReturnDynamicAttribute(DynamicAttribute* value) {
  // Ownership passes to the pool. A value must be handed back only once; a second entry would lend
  // it to two owners and delete it twice at the end.
  if (value) dyn_pool_.push_back(value);
}

}  // namespace particle_system
