#include "particle_system/emitted_ps_particle_renderer.h"

#include <algorithm>
#include <cstring>

#include "engine/base/log.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_technique.h"
#include "particle_system/render_slots.h"
#include "world/scene/game_scene.h"

namespace particle_system {

using H = ParticleHelper;

namespace {

// The effects whose systems are being made by some Init further up the call chain.
std::vector<std::string>& EffectsBeingMade() {
  static std::vector<std::string> names;
  return names;
}

// The game scene `owner` is drawn in: its own, or the first one above it (a nested effect
// joins the scene through its parent's render group and knows no scene itself).
world::GameScene* SceneOf(const MyParticleSystem* owner) {
  if (!owner) return nullptr;
  if (owner->GetScene()) return owner->GetScene();
  for (engine::Node* n = owner->getParent(); n; n = n->getParent()) {
    if (auto* scene = dynamic_cast<world::GameScene*>(n)) return scene;
  }
  return nullptr;
}

bool BeingMade(const std::string& name) {
  const unsigned int h = KeywordHash(name.c_str());
  for (const std::string& n : EffectsBeingMade()) {
    if (KeywordHash(n.c_str()) == h) return true;
  }
  return false;
}

}  // namespace

EmittedPSParticleRenderer::EmittedPSParticleRenderer(ParticleTechnique* technique,
                                                     const std::string& type)
    : ParticleRenderer(technique, type, kEmittedSystem) {}

EmittedPSParticleRenderer::~EmittedPSParticleRenderer() { Clear(); }

MyParticleSystem* EmittedPSParticleRenderer::GetSystem(std::size_t i) const {
  return i < systems_.size() ? systems_[i] : nullptr;
}

const std::string& EmittedPSParticleRenderer::OwnerName() const {
  static const std::string kNone;
  const MyParticleSystem* owner = technique_ ? technique_->GetParentSystem() : nullptr;
  return owner ? owner->GetTemplateName() : kNone;
}

// --- the pool ---

void EmittedPSParticleRenderer::NotifyParticleQuota(unsigned int quota) {
  ParticleRenderer::NotifyParticleQuota(std::min(quota, kMaxSystems));
  if (!IsTemplateOwner()) Init();
}

void EmittedPSParticleRenderer::Init() {
  if (template_name_.empty() || systems_.size() >= quota_) return;
  if (BeingMade(template_name_)) {
    engine::log("[particle] EmittedPS: \"%s\" emits \"%s\", which is being made; not emitted",
                OwnerName().c_str(), template_name_.c_str());
    return;
  }
  MyParticleSystem* owner = technique_ ? technique_->GetParentSystem() : nullptr;
  world::GameScene* scene = SceneOf(owner);
  const int group = owner ? owner->GetRenderGroupID() : 60;
  std::vector<std::string>& making = EffectsBeingMade();
  making.push_back(OwnerName());
  making.push_back(template_name_);
  for (std::size_t i = systems_.size(); i < quota_; ++i) {
    MyParticleSystem* s = MyParticleSystem::Create(template_name_, scene, group);
    if (!s) continue;
    s->setVisible(false);
    s->SetEnabled(false);
    Shape(s);
    s->retain();
    systems_.push_back(s);
  }
  making.resize(making.size() - 2);
}

void EmittedPSParticleRenderer::Clear() {
  // Render slots index into the systems: none may outlive them.
  ForgetRenderSlots(technique_);
  for (MyParticleSystem* s : systems_) {
    // A parent whose count is already 0 is being destroyed and releases its children itself
    // (this renderer may be going because of it): taking one out now would change the list
    // that parent is walking.
    engine::Node* parent = s->getParent();
    if (parent && parent->getReferenceCount() > 0) s->removeFromParent();
    s->release();
  }
  systems_.clear();
  cursor_ = 0;
}

void EmittedPSParticleRenderer::Shape(MyParticleSystem* s) const {
  const Vec3 now = s->GetParticleSystemScale();
  s->SetParticleSystemScale(scale_.x, scale_.y, now.z);
  s->SetZRotation(z_rotation_);
}

void EmittedPSParticleRenderer::Park(MyParticleSystem* s) {
  s->ResetData();
  s->setVisible(false);
  s->SetEnabled(false);
}

// --- settings ---

void EmittedPSParticleRenderer::SetPSTemplate(const std::string& name) {
  const std::string cut = name.substr(0, 63);
  if (cut == template_name_ || cut == OwnerName()) return;
  template_name_ = cut;
  if (IsTemplateOwner()) return;
  Clear();
  can_render_ = !template_name_.empty();
  if (can_render_) Init();
}

void EmittedPSParticleRenderer::setPSScale(const Vec3& scale) {
  scale_ = scale;
  for (MyParticleSystem* s : systems_) Shape(s);
}

void EmittedPSParticleRenderer::SetZRotation(float radians) {
  z_rotation_ = radians;
  for (MyParticleSystem* s : systems_) s->SetZRotation(radians);
}

void EmittedPSParticleRenderer::setVisible(bool visible) {
  // Showing is the draw's business: a system shows while its particle lives.
  if (visible) return;
  for (MyParticleSystem* s : systems_) {
    if (s->isVisible()) s->setVisible(false);
  }
}

// --- per frame ---

int EmittedPSParticleRenderer::SlotOf(const Particle* p) const {
  return ValidRenderSlot(p, systems_.size());
}

int EmittedPSParticleRenderer::TakeHiddenSystem() {
  return TakeRenderSlot(cursor_, systems_.size(),
                        [this](std::size_t i) { return !systems_[i]->isVisible(); });
}

void EmittedPSParticleRenderer::Draw(const std::vector<Particle*>& particles, const engine::Mat4&) {
  if (!can_render_ || !technique_) return;
  const engine::Mat4& world = technique_->GetWorldTransform();
  const int mode = technique_->GetLocalSpace();
  MyParticleSystem* owner = technique_->GetParentSystem();
  world::GameScene* scene = nullptr;
  for (Particle* p : particles) {
    if (p->kind_ != Particle::kVisual) continue;
    int slot = SlotOf(p);
    if (slot < 0) {
      slot = TakeHiddenSystem();
      if (slot < 0) break;
      p->render_slot_ = slot;
      systems_[static_cast<std::size_t>(slot)]->SetEnabled(true);
    }
    MyParticleSystem* s = systems_[static_cast<std::size_t>(slot)];
    // A copy of an effect makes its systems before it is placed in its scene: they join the
    // owner's scene and render group when they are first shown.
    if (!s->getParent()) {
      if (!scene) scene = SceneOf(owner);
      if (scene) scene->addToRenderGroup(s, owner->GetRenderGroupID());
    }
    s->setVisible(true);
    if (mode == 0) {
      s->setPosition(p->position_.x, p->position_.y, p->position_.z);
    } else if (mode == 1) {
      const Vec3 at = world.transformPoint(p->position_);
      s->setPosition(at.x, at.y, at.z);
    } else {
      engine::Mat4 m = world;
      const Vec3 at = world.transformPoint(p->position_);
      m.m[12] = at.x;
      m.m[13] = at.y;
      m.m[14] = at.z;
      s->SetWorldTransform(m);
    }
  }
}

void EmittedPSParticleRenderer::ParticleExpired(Particle* p) {
  const int slot = SlotOf(p);
  if (slot >= 0) Park(systems_[static_cast<std::size_t>(slot)]);
  p->render_slot_ = -1;
}

void EmittedPSParticleRenderer::ResetData() {
  cursor_ = 0;
  for (MyParticleSystem* s : systems_) Park(s);
}

// --- keywords and copies ---

void EmittedPSParticleRenderer::CopyAttributesTo(ParticleRenderer* target) const {
  ParticleRenderer::CopyAttributesTo(target);
  static_cast<EmittedPSParticleRenderer*>(target)->SetPSTemplate(template_name_);
}

bool EmittedPSParticleRenderer::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("ps_template"))
    SetPSTemplate(H::Truncate(text, 63));
  else if (h == KeywordHash("ps_scale"))
    setPSScale(H::ParseVec3(text, Vec3(1, 1, 1)));
  else if (h == KeywordHash("ps_angle"))
    SetZRotation(H::ParseFloat(text));
  else
    return false;
  return true;
}

bool EmittedPSParticleRenderer::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "ps_template") == 0)
    *out = template_name_;
  else if (std::strcmp(k, "ps_scale") == 0)
    *out = H::ToString(scale_);
  else if (std::strcmp(k, "ps_angle") == 0)
    *out = H::ToString(z_rotation_);
  else
    return false;
  return true;
}

void EmittedPSParticleRenderer::SaveTypeScript(ScriptWriter& w) const {
  if (!template_name_.empty()) w.Text("ps_template", template_name_);
  // "ps_scale" is not written: saved scripts do not keep it.
  if (z_rotation_ != 0.0f) w.Text("ps_angle", H::ToString(z_rotation_));
}

std::vector<std::string> EmittedPSParticleRenderer::TypeKeywords() const {
  return {"ps_template", "ps_scale", "ps_angle"};
}

void EmittedPSParticleRenderer::CopyTypeAttributesTo(ParticleRenderer* target) const {
  // The copy's systems take the scale and turn of the template's renderer when they are made.
  auto* t = static_cast<EmittedPSParticleRenderer*>(target);
  t->scale_ = scale_;
  t->z_rotation_ = z_rotation_;
}

}  // namespace particle_system
