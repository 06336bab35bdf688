/*
 * Runs one layer of a particle system: it owns a particle pool, emitters, affectors and one
 * renderer, and moves pool records between a free list and an active list. Update expires old
 * particles, emits new ones, applies affectors and motion, then passes the active list to the
 * renderer. Visit queues a draw command that works from a snapshot of that list. Emitters can
 * themselves be emitted as particles, taken from pools of copies kept per name. Pools are filled
 * lazily, so quota and emitter changes take effect at the next Update.
 */
#include "particle_system/particle_technique.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>

#include "engine/base/log.h"
#include "engine/math/quaternion.h"
#include "engine/renderer/renderer.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_affector.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_emitter.h"
#include "particle_system/particle_render_buffer.h"
#include "particle_system/particle_renderer.h"

namespace particle_system {

using H = ParticleHelper;

namespace {
// Pools larger than this are refused: a script's quota is outside input.
constexpr int kMaxQuota = 65536;

// Keeps a quota within 0 to 65536: -5 becomes 0, while 70000 is logged and becomes 65536.
int ClampQuota(int n, const char* what) {
  if (n < 0) n = 0;
  if (n > kMaxQuota) {
    engine::log("[particle] %s %d too large, using %d", what, n, kMaxQuota);
    n = kMaxQuota;
  }
  return n;
}
}  // namespace

ParticleTechnique::ParticleTechnique(MyParticleSystem* system) : system_(system) {
  // Runs when the engine executes the queued command, after Visit has filled draw_list_ and
  // draw_transform_. It captures this, so the technique must stay at its address and outlive a
  // queued draw.
  command_.setFunc([this](const engine::Mat4& projection, const engine::Mat4&) {
    // The renderer may have been destroyed between Visit and this call.
    if (!renderer_) return;
    ParticleRenderBuffer::SetFrame(frame_renderer_, projection);
    renderer_->Draw(draw_list_, draw_transform_);
    ParticleRenderBuffer::SetFrame(nullptr, projection);
  });
}

ParticleTechnique::~ParticleTechnique() { Clear(); }

// A technique without a system counts as a template.
bool ParticleTechnique::IsTemplate() const { return !system_ || system_->IsTemplate(); }

// The lists of raw pointers are emptied before the objects they point to are destroyed, so no list
// is left holding dead pointers.
void ParticleTechnique::Clear() {
  active_.clear();
  free_.clear();
  active_emitted_.clear();
  emitted_free_.clear();
  emitted_pool_.clear();
  emitted_setup_done_ = false;
  renderer_.reset();
  affectors_.clear();
  emitters_.clear();
  pool_.clear();
}

void ParticleTechnique::RebuildLocalTransform() {
  // The factor turns degrees into radians: 90 becomes about 1.571. The rotation applies first and
  // the translation after it, so the technique turns around its own position.
  engine::Quaternion q = engine::Quaternion::fromAxisAngle(axis_, angle_ * 0.017453f);
  local_transform_ = engine::Mat4::translation(position_.x, position_.y, position_.z) * q.toMat4();
  local_dirty_ = false;
}

void ParticleTechnique::setPosition(float x, float y, float z) {
  position_ = Vec3(x, y, z);
  // The matrix is rebuilt later by Update or Visit, so several changes in a row cost one rebuild.
  local_dirty_ = true;
}

void ParticleTechnique::setVisible(bool visible) {
  visible_ = visible;
  if (renderer_) renderer_->setVisible(visible);
}

// --- objects ---

ParticleEmitter* ParticleTechnique::CreateEmitter(const std::string& type) {
  ParticleEmitter* e = ParticleDataManager::SharedParticleDataMgr()->CreateEmitter(type, this);
  if (e) {
    emitters_.emplace_back(e);
    // A new emitter may emit another one by name, or be the one named, so the emitted flags and
    // copies must be worked out again.
    emitted_setup_done_ = false;
  }
  return e;
}

ParticleAffector* ParticleTechnique::CreateAffector(const std::string& type, int* index,
                                                    bool sorted) {
  ParticleAffector* a = ParticleDataManager::SharedParticleDataMgr()->CreateAffector(type, this);
  if (!a) return nullptr;
  std::size_t pos = affectors_.size();
  if (sorted) {
    const auto w = a->GetAffectorWeight();
    for (std::size_t i = 0; i < affectors_.size(); ++i) {
      // Stops at the first weight that is not smaller, so a new affector goes before its equals.
      // With weights 0 and 6, a new 6 lands at index 1, ahead of the old 6.
      if (affectors_[i]->GetAffectorWeight() >= w) {
        pos = i;
        break;
      }
    }
  }
  affectors_.insert(affectors_.begin() + static_cast<long>(pos),
                    std::unique_ptr<ParticleAffector>(a));
  if (index) *index = static_cast<int>(pos);
  return a;
}

ParticleRenderer* ParticleTechnique::CreateRender(const std::string& type, bool tell_quota) {
  DestoryRender();
  render_type_ = type.substr(0, 63);
  // An empty type is a way to remove the renderer: the old one is already gone and none replaces
  // it.
  if (type.empty()) return nullptr;
  ParticleRenderer* r = ParticleDataManager::SharedParticleDataMgr()->CreateRenderer(type, this);
  if (!r) {
    render_type_.clear();
    return nullptr;
  }
  SetRender(r, tell_quota);
  return r;
}

void ParticleTechnique::SetRender(ParticleRenderer* renderer, bool tell_quota) {
  // Resetting a unique_ptr to the pointer it already holds would delete the renderer, so the same
  // pointer is left alone.
  if (renderer_.get() != renderer) renderer_.reset(renderer);
  if (!renderer) return;
  render_type_ = renderer->GetType();
  renderer->SetTechnique(this);
  renderer->NotityLocalSpace(local_space_);
  // Callers pass false when they announce the quota themselves afterwards, as CopyAttributesTo
  // does.
  if (tell_quota) renderer->NotifyParticleQuota(static_cast<unsigned>(particle_quota_));
}

void ParticleTechnique::DestoryRender() {
  renderer_.reset();
  render_type_.clear();
}

void ParticleTechnique::DestoryEmitter(ParticleEmitter* emitter) {
  for (std::size_t i = 0; i < emitters_.size(); ++i)
    if (emitters_[i].get() == emitter) return DestoryEmitter(static_cast<int>(i));
}

void ParticleTechnique::DestoryEmitter(int index) {
  if (index < 0 || index >= static_cast<int>(emitters_.size())) return;
  ParticleEmitter* e = emitters_[static_cast<std::size_t>(index)].get();
  // Live particles must not point at a destroyed emitter.
  for (Particle& p : pool_)
    if (p.emitter_ == e) p.emitter_ = nullptr;
  emitters_.erase(emitters_.begin() + index);
  // The destroyed emitter may have emitted others by name, so their flags must be worked out
  // again.
  emitted_setup_done_ = false;
}

void ParticleTechnique::DestoryEmitter(const std::string& name) {
  // An unknown name gives index -1, which the index overload ignores.
  DestoryEmitter(IndexOfEmitter(name));
}

void ParticleTechnique::DestoryAffector(ParticleAffector* affector) {
  for (std::size_t i = 0; i < affectors_.size(); ++i)
    if (affectors_[i].get() == affector) return DestoryAffector(static_cast<int>(i));
}

void ParticleTechnique::DestoryAffector(int index) {
  if (index < 0 || index >= static_cast<int>(affectors_.size())) return;
  affectors_.erase(affectors_.begin() + index);
}

void ParticleTechnique::DestoryAffector(const std::string& name) {
  DestoryAffector(IndexOfAffector(name));
}

ParticleEmitter* ParticleTechnique::GetEmitter(int index) const {
  return index >= 0 && index < static_cast<int>(emitters_.size())
             ? emitters_[static_cast<std::size_t>(index)].get()
             : nullptr;
}

ParticleEmitter* ParticleTechnique::GetEmitter(const std::string& name) const {
  return GetEmitter(IndexOfEmitter(name));
}

// The first match wins when several emitters share a name.
int ParticleTechnique::IndexOfEmitter(const std::string& name) const {
  for (std::size_t i = 0; i < emitters_.size(); ++i)
    if (emitters_[i]->GetName() == name) return static_cast<int>(i);
  return -1;
}

ParticleAffector* ParticleTechnique::GetAffector(int index) const {
  return index >= 0 && index < static_cast<int>(affectors_.size())
             ? affectors_[static_cast<std::size_t>(index)].get()
             : nullptr;
}

ParticleAffector* ParticleTechnique::GetAffector(const std::string& name) const {
  return GetAffector(IndexOfAffector(name));
}

int ParticleTechnique::IndexOfAffector(const std::string& name) const {
  for (std::size_t i = 0; i < affectors_.size(); ++i)
    if (affectors_[i]->GetName() == name) return static_cast<int>(i);
  return -1;
}

// The pool itself is not touched here. A higher quota makes PreparePools grow it at the next
// Update; a lower one leaves its size and takes effect through the room computed in EmitParticles.
void ParticleTechnique::SetVisualParticleQuota(int n) {
  particle_quota_ = ClampQuota(n, "particle_quota");
  if (renderer_) renderer_->NotifyParticleQuota(static_cast<unsigned>(particle_quota_));
}

void ParticleTechnique::SetEmittedEmitterQuota(int n) {
  emitter_quota_ = ClampQuota(n, "emitter_quota");
  // Copies are divided by this quota, so the next Update has to run the setup again.
  emitted_setup_done_ = false;
}

void ParticleTechnique::NotityLocalSpace(int mode) {
  local_space_ = mode;
  if (renderer_) renderer_->NotityLocalSpace(mode);
}

// --- simulation ---

void ParticleTechnique::PreparePools() {
  // The pool grows but does not shrink here, so lowering the quota drops no live particles.
  if (pool_.size() < static_cast<std::size_t>(particle_quota_)) {
    // Growing moves the records: every list is rebuilt and live particles are dropped.
    for (Particle* p : active_) {
      if (p->kind_ == Particle::kVisual && renderer_) renderer_->ParticleExpired(p);
    }
    // Copies live in their own pools and survive the growth, so they go back to their free lists
    // instead of being rebuilt.
    for (ParticleEmitter* e : active_emitted_) ReturnEmitted(e);
    active_emitted_.clear();
    active_.clear();
    pool_.assign(static_cast<std::size_t>(particle_quota_), Particle());
    free_.clear();
    // The addresses are taken after the assign, because assigning may move the whole array.
    for (Particle& p : pool_) free_.push_back(&p);
  }
  if (!emitted_setup_done_) SetupEmittedEmitters();
}

// Finds which emitters are emitted by others, flags them, and stocks copies of them. It can run
// repeatedly: existing copies are kept and missing ones are added.
void ParticleTechnique::SetupEmittedEmitters() {
  emitted_setup_done_ = true;
  std::vector<std::string> names;
  for (auto& e : emitters_) {
    e->SetEmitted(false);
    if (!e->GetEmittedName().empty() &&
        std::find(names.begin(), names.end(), e->GetEmittedName()) == names.end())
      names.push_back(e->GetEmittedName());
  }
  for (auto& e : emitters_) {
    // A flagged emitter serves as a model for copies and no longer emits by itself, since
    // EmitParticles skips it.
    if (std::find(names.begin(), names.end(), e->GetName()) != names.end()) e->SetEmitted(true);
  }
  std::size_t copies = 0;
  for (const auto& n : names) {
    // Indexing creates an empty entry, so later lookups find the name even if no copy can be made.
    emitted_pool_[n];
    emitted_free_[n];
    copies += emitted_pool_[n].size();
  }
  if (names.empty() || copies >= static_cast<std::size_t>(emitter_quota_)) return;
  // Whole-number division: a quota of 10 over 3 names gives 3 copies each, and a quota of 2 over 3
  // names gives none.
  const std::size_t per_name = static_cast<std::size_t>(emitter_quota_) / names.size();
  for (const auto& n : names) {
    ParticleEmitter* proto = GetEmitter(n);
    if (!proto) continue;  // names an emitter that does not exist
    auto& pool = emitted_pool_[n];
    auto& free = emitted_free_[n];
    while (pool.size() < per_name) {
      ParticleEmitter* copy =
          ParticleDataManager::SharedParticleDataMgr()->CreateEmitter(proto->GetType(), this);
      if (!copy) break;
      proto->CopyAttributesTo(copy);
      // A copy must emit once it is active, so it does not carry the flag of its model.
      copy->SetEmitted(false);
      pool.emplace_back(copy);
    }
    for (auto& c : pool) {
      const bool active = std::find(active_emitted_.begin(), active_emitted_.end(), c.get()) !=
                          active_emitted_.end();
      // A copy is listed as free unless it is active or already listed; a second entry would let
      // one copy be emitted twice at the same time.
      if (!active && std::find(free.begin(), free.end(), c.get()) == free.end())
        free.push_back(c.get());
    }
  }
}

void ParticleTechnique::ReturnEmitted(ParticleEmitter* e) {
  e->ResetData();
  // The free list is found by the copy's own name, so a copy must keep the name of the emitter it
  // was made from.
  emitted_free_[e->GetName()].push_back(e);
}

void ParticleTechnique::Update(float dt) {
  PreparePools();
  // Nothing ages or moves without a renderer; the steps below call it without checking again.
  if (pool_.empty() || !renderer_) return;
  if (local_dirty_) RebuildLocalTransform();
  // This must be current before emission, which uses it to place new particles in world space.
  world_transform_ = (system_ ? system_->GetWorldTransform() : engine::Mat4()) * local_transform_;
  world_position_ = Vec3(world_transform_.m[12], world_transform_.m[13], world_transform_.m[14]);

  // Expiry comes first so that the records it frees can be reused by EmitParticles in the same
  // frame. New particles then get their affectors and first move in the loop below.
  Expire(dt);
  if (!stop_emitting_) EmitParticles(dt);
  // Affectors, then the move, in one pass: each affector changes a particle from that
  // particle's state alone, so running them particle by particle (in weight order) gives what
  // running each over the whole list would, with one walk over the pool instead of several.
  acting_.clear();
  for (auto& a : affectors_)
    if (a->BeginFrame(dt)) acting_.push_back(a.get());
  for (Particle* p : active_) {
    for (ParticleAffector* a : acting_)
      if (a->Fits(p)) a->EffectParticle(p, dt);
    // Expire has already taken dt off, so this is the time left after the frame. Particles that an
    // affector has ended are not moved.
    if (p->time_to_live_ > 0.0f) {
      // With 0.04 left and a step of 0.1, the particle moves for 0.04.
      p->position_ = p->position_ + p->velocity_ * std::min(dt, p->time_to_live_);
      if (p->kind_ == Particle::kEmitter)
        static_cast<ParticleEmitter*>(p)->SetEmitterPosition(p->position_);
    }
  }
  if (!active_.empty()) renderer_->UpdateParticleSystem(active_, dt);
  // This kind is drawn here from the live list, and Visit skips it.
  if (renderer_->GetKind() == ParticleRenderer::kEmittedSystem && visible_)
    renderer_->Draw(active_, engine::Mat4());
}

// Ages the active particles and closes the gaps in one pass: with A, B and C active and B
// expiring, C moves into slot 1 and the list is cut to two.
void ParticleTechnique::Expire(float dt) {
  std::size_t keep = 0;
  for (std::size_t i = 0; i < active_.size(); ++i) {
    Particle* p = active_[i];
    bool alive = true;
    // A step of 0.1 against 0.05 left expires the particle. If the two are equal, it stays for one
    // more frame with zero time, and Update does not move it.
    if (!p->live_forever_ && dt > p->time_to_live_) {
      // A true result keeps the particle active with its remaining time unchanged, so the renderer
      // can be asked about it again next frame.
      if (!renderer_->FadeOutParticle(p, dt)) {
        renderer_->ParticleExpired(p);
        alive = false;
        if (p->kind_ == Particle::kEmitter) {
          auto* e = static_cast<ParticleEmitter*>(p);
          // A copy is in both active lists and must leave both before it can be reused; otherwise
          // it would keep emitting while free.
          active_emitted_.erase(std::remove(active_emitted_.begin(), active_emitted_.end(), e),
                                active_emitted_.end());
          ReturnEmitted(e);
        } else {
          free_.push_back(p);
        }
      }
    } else {
      p->time_to_live_ -= dt;
      // A particle that lives forever starts its life time again, so its life fraction runs
      // through the curves once more.
      if (p->live_forever_ && p->time_to_live_ < 0.0f) p->time_to_live_ = p->total_life_;
    }
    if (alive) active_[keep++] = p;
  }
  active_.resize(keep);
}

void ParticleTechnique::EmitParticles(float dt) {
  const long active_count = static_cast<long>(active_.size());
  // After the quota is lowered, free records can outnumber what the quota allows; with a quota of
  // 50 and 60 active, the room is 0.
  long room = std::min(static_cast<long>(free_.size()),
                       std::max(0L, static_cast<long>(particle_quota_) - active_count));
  // First pass: sum what everyone wants. Flagged emitters are left out because their copies emit
  // in their place.
  unsigned long demand = 0;
  for (auto& e : emitters_)
    if (!e->IsEmitted()) demand += e->GetEmissionCount(dt);
  for (ParticleEmitter* e : active_emitted_) demand += e->GetEmissionCount(dt);
  if (room <= 0 || demand == 0) return;
  // Scales all emitters down evenly when there is not enough room: 30 places for a demand of 120
  // give a share of 0.25.
  const double share = static_cast<unsigned long>(room) < demand
                           ? static_cast<double>(room) / static_cast<double>(demand)
                           : 1.0;
  for (auto& e : emitters_) {
    if (e->IsEmitted()) continue;
    // Reuses the count from the first pass instead of asking for a new one. The fraction is cut
    // off, so 50 wanted at a share of 0.25 gives 12, and the total cannot exceed the room.
    ExecuteTriggerEmitters(e.get(), static_cast<unsigned>(e->GetLastEmissionCount() * share), dt);
  }
  // Copies made active during this pass start emitting on the next frame.
  const std::vector<ParticleEmitter*> emitted = active_emitted_;
  // Looping over the list copy also matters because the call below may append to active_emitted_,
  // which would break a loop over the original.
  for (ParticleEmitter* e : emitted)
    ExecuteTriggerEmitters(e, static_cast<unsigned>(e->GetLastEmissionCount() * share), dt);
}

void ParticleTechnique::ExecuteTriggerEmitters(ParticleEmitter* emitter, unsigned int count,
                                               float dt) {
  // Also protects the division below from a zero count.
  if (count == 0) return;
  const float step = dt / static_cast<float>(count);
  for (unsigned int i = 0; i < count; ++i) {
    Particle* p = nullptr;
    const std::string& emitted_name = emitter->GetEmittedName();
    if (!emitted_name.empty()) {
      auto it = emitted_free_.find(emitted_name);
      // No free copy is left under this name, so the rest of the count is dropped for this frame.
      if (it == emitted_free_.end() || it->second.empty()) return;
      ParticleEmitter* copy = it->second.front();
      it->second.pop_front();
      copy->kind_ = Particle::kEmitter;
      active_.push_back(copy);
      active_emitted_.push_back(copy);
      p = copy;
    } else {
      if (free_.empty()) return;
      p = free_.front();
      free_.pop_front();
      p->kind_ = Particle::kVisual;
      // Pool records are reused, so the angle and animation frame of the previous particle must be
      // cleared.
      p->rotation_ = 0.0f;
      p->anim_frame_ = 0;
      active_.push_back(p);
    }
    emitter->InitParticle(p);
    // In mode 0 visual particles are kept in world space, so they stay behind when the technique
    // moves. In other modes the transform is applied at draw time.
    if (local_space_ == 0 && p->kind_ == Particle::kVisual) {
      p->position_ = world_transform_.transformPoint(p->position_);
      const Vec3 o = world_transform_.transformPoint(Vec3());
      // Subtracting the transformed origin removes the translation and leaves the rotation and
      // scale: with an offset of 10, a velocity of 1 becomes 11 minus 10, again 1.
      p->velocity_ = world_transform_.transformPoint(p->velocity_) - o;
    }
    // Spreads the births over the frame: for a step of 0.1 and 4 particles, they start 0, 0.025,
    // 0.05 and 0.075 of travel along their path. A burst starts all of them together.
    if (!emitter->IsBurst())
      p->position_ = p->position_ + p->velocity_ * (step * static_cast<float>(i));
    // Affectors come after the placement, so they see the particle's final start position and
    // velocity.
    for (auto& a : affectors_)
      if (a->IsFitParticle(p)) a->InitParticle(p);
    // A copy emits from its own place, so its emitter position must follow the spot where it was
    // born.
    if (p->kind_ == Particle::kEmitter)
      static_cast<ParticleEmitter*>(p)->SetEmitterPosition(p->position_);
  }
}

// Puts everything back to the start without freeing memory: copies and records return to their
// free lists, and the settings stay.
void ParticleTechnique::ResetData() {
  for (auto& e : emitters_) e->ResetData();
  for (Particle* p : active_) {
    if (p->kind_ == Particle::kEmitter) {
      ReturnEmitted(static_cast<ParticleEmitter*>(p));
    } else {
      if (renderer_) renderer_->ParticleExpired(p);
      free_.push_back(p);
    }
  }
  active_.clear();
  active_emitted_.clear();
  for (auto& a : affectors_) a->ResetData();
  if (renderer_) renderer_->ResetData();
}

// --- drawing ---

Vec2 ParticleTechnique::getPosForZOrder(float x, float y) const {
  // Group -1 raises y by one and group 1 lowers it by one: a y of 5 becomes 6 or 4, and stays 5
  // for other groups.
  const float offset = diff_group_id_ == -1 ? -1.0f : (diff_group_id_ == 1 ? 1.0f : 0.0f);
  return Vec2(x, y - offset);
}

void ParticleTechnique::Visit(engine::Renderer* renderer, const engine::Mat4& parent,
                              const engine::Mat4& camera, float global_z) {
  if (!renderer || !draw_enabled_ || !visible_ || !renderer_) return;
  // Once emission has stopped, a single emitter that lives forever is enough to end the drawing of
  // the whole technique.
  if (stop_emitting_) {
    for (auto& e : emitters_)
      if (e->IsLiveForever()) return;
  }
  if (renderer_->GetKind() == ParticleRenderer::kEmittedSystem || active_.empty()) return;
  // The position may have changed since the last Update, so the matrix is checked here as well.
  if (local_dirty_) RebuildLocalTransform();
  const bool use_camera =
      local_space_ == 0 || renderer_->GetKind() == ParticleRenderer::kRibbonTrail;
  // Particles already in world space need just the camera; local ones also need the parent and the
  // technique's own transform.
  draw_transform_ = use_camera ? camera : parent * local_transform_;
  // A snapshot, because the command runs later and active_ may have changed by then.
  draw_list_ = active_;
  frame_renderer_ = renderer;
  command_.init(global_z, draw_transform_);
  // The queue receives the address of the command_ member, not a copy made here.
  renderer->addCommand(&command_);
}

// --- copying and keywords ---

void ParticleTechnique::CopyAttributesTo(ParticleTechnique* t) const {
  // Starts from an empty target, so existing particles and objects there are dropped and do not
  // mix with the copied ones.
  t->Clear();
  if (renderer_) {
    ParticleRenderer* r = t->CreateRender(renderer_->GetType(), false);
    if (r) renderer_->CopyAttributesTo(r);
  }
  t->name_ = name_;
  t->default_width_ = default_width_;
  t->default_height_ = default_height_;
  t->default_depth_ = default_depth_;
  // Also tells the renderer created above, which was made without the quota notice.
  t->SetVisualParticleQuota(particle_quota_);
  t->SetEmittedEmitterQuota(emitter_quota_);
  t->axis_ = axis_;
  t->angle_ = angle_;
  t->diff_group_id_ = diff_group_id_;
  // Marks the transform as stale, which covers the axis and angle assigned just before as well.
  t->setPosition(position_.x, position_.y, position_.z);
  t->draw_enabled_ = draw_enabled_;
  t->NotityLocalSpace(local_space_);
  for (const auto& e : emitters_) {
    ParticleEmitter* c = t->CreateEmitter(e->GetType());
    if (!c) continue;
    e->CopyAttributesTo(c);
    c->SetTechnique(t);
  }
  for (const auto& a : affectors_) {
    // Unsorted, because the source is already in run order; sorted insertion would turn affectors
    // of equal weight around.
    ParticleAffector* c = t->CreateAffector(a->GetType(), nullptr, false);
    if (!c) continue;
    a->CopyAttributesTo(c);
    c->SetParent(t);
  }
}

bool ParticleTechnique::SetAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("name")) {
    name_ = H::Truncate(text, 63);
  } else if (h == KeywordHash("particle_quota")) {
    SetVisualParticleQuota(H::ParseInt(text));
  } else if (h == KeywordHash("emitter_quota")) {
    SetEmittedEmitterQuota(H::ParseInt(text));
  } else if (h == KeywordHash("tech_pos")) {
    Vec3 p = H::ParseVec3(text);
    setPosition(p.x, p.y, p.z);
  } else if (h == KeywordHash("tech_axis")) {
    axis_ = H::ParseVec3(text, Vec3(1, 0, 0));
    local_dirty_ = true;
  } else if (h == KeywordHash("tech_angle")) {
    angle_ = H::ParseFloat(text);
    local_dirty_ = true;
  } else if (h == KeywordHash("is_local")) {
    const char* s = text ? text : "";
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
    // Accepts a number or a yes/no word: 2 is stored as 2, while a word that parses as true is
    // stored as 1.
    NotityLocalSpace((*s >= '0' && *s <= '9') ? H::ParseInt(s) : (H::ParseBool(s) ? 1 : 0));
  } else if (h == KeywordHash("tech_enable")) {
    draw_enabled_ = H::ParseBool(text);
  } else if (h == KeywordHash("default_width")) {
    default_width_ = H::ParseFloat(text);
  } else if (h == KeywordHash("default_height")) {
    default_height_ = H::ParseFloat(text);
  } else if (h == KeywordHash("default_depth")) {
    default_depth_ = H::ParseFloat(text);
  } else if (h == KeywordHash("diff_group_id")) {
    diff_group_id_ = H::ParseInt(text);
  } else {
    return false;
  }
  return true;
}

// Unlike SetAttribute, this also knows render_type: it can be read as a keyword, but changing it
// goes through CreateRender.
bool ParticleTechnique::GetAttribute(const char* k, char* buffer, std::size_t capacity) const {
  std::string out;
  auto is = [k](const char* n) { return std::strcmp(k, n) == 0; };
  if (is("name"))
    out = name_;
  else if (is("particle_quota"))
    out = H::ToString(particle_quota_);
  else if (is("emitter_quota"))
    out = H::ToString(emitter_quota_);
  else if (is("tech_pos"))
    out = H::ToString(position_);
  else if (is("tech_axis"))
    out = H::ToString(axis_);
  else if (is("tech_angle"))
    out = H::ToString(angle_);
  else if (is("is_local"))
    out = H::ToString(local_space_);
  else if (is("tech_enable"))
    out = H::ToString(draw_enabled_);
  else if (is("default_width"))
    out = H::ToString(default_width_);
  else if (is("default_height"))
    out = H::ToString(default_height_);
  else if (is("default_depth"))
    out = H::ToString(default_depth_);
  else if (is("diff_group_id"))
    out = H::ToString(diff_group_id_);
  else if (is("render_type"))
    out = render_type_;
  else
    return false;
  return H::WriteText(buffer, capacity, out);
}

std::vector<std::string> ParticleTechnique::Keywords() const {
  return {"name",          "particle_quota", "emitter_quota", "tech_pos",      "tech_axis",
          "tech_angle",    "is_local",       "tech_enable",   "default_width", "default_height",
          "default_depth", "diff_group_id",  "render_type"};
}

void ParticleTechnique::SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* e) const {
  ScriptWriter w(doc, e);
  if (!name_.empty()) w.Text("name", name_);
  w.Int("particle_quota", particle_quota_, 50);
  w.Int("emitter_quota", emitter_quota_, 0);
  w.Vector3("tech_pos", position_, Vec3());
  w.Float("default_width", default_width_, 64.0f);
  w.Float("default_height", default_height_, 64.0f);
  w.Float("default_depth", default_depth_, 64.0f);
  w.Vector3("tech_axis", axis_, Vec3(1, 0, 0));
  w.Float("tech_angle", angle_, 0.0f);
  w.Int("is_local", local_space_, 1);
  w.Int("diff_group_id", diff_group_id_, 0);
  if (renderer_) {
    tinyxml2::XMLElement* r = doc->NewElement("render");
    r->SetAttribute("type", renderer_->GetType().c_str());
    renderer_->SaveScript(doc, r);
    e->InsertEndChild(r);
  }
  for (const auto& em : emitters_) {
    tinyxml2::XMLElement* x = doc->NewElement("Emitter");
    x->SetAttribute("type", em->GetType().c_str());
    em->SaveScript(doc, x);
    e->InsertEndChild(x);
  }
  // The reader puts a later affector before earlier ones of the same weight, so each run of
  // equal weights is written backwards: reading the file restores this run order.
  std::vector<const ParticleAffector*> order;
  // Run order A(0), B(6), C(6), D(7) is written as A, C, B, D. On reading, B is inserted before C,
  // which gives A, B, C, D again.
  for (std::size_t i = 0; i < affectors_.size();) {
    std::size_t j = i;
    while (j < affectors_.size() &&
           affectors_[j]->GetAffectorWeight() == affectors_[i]->GetAffectorWeight())
      ++j;
    for (std::size_t k = j; k > i; --k) order.push_back(affectors_[k - 1].get());
    i = j;
  }
  for (const ParticleAffector* a : order) {
    tinyxml2::XMLElement* x = doc->NewElement("Affector");
    x->SetAttribute("type", a->GetType().c_str());
    a->SaveScript(doc, x);
    e->InsertEndChild(x);
  }
}

}  // namespace particle_system
