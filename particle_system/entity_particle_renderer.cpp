/*
 * Lends a pool of mesh entities to visual particles and keeps the entities in step with the
 * renderer's settings. The mesh, texture, material and wrap setters record a value and push it
 * into the entities at hand, and Init replays the recorded values on new ones. In a frame,
 * UpdateParticleSystem scrolls the textures of particles that already hold a slot and stores the
 * time step; Draw then gives slots to the rest, builds each model matrix and spends the stored
 * step on the animations. The chosen animation waits behind a pending flag, because whether the
 * mesh has a skeleton is known only once it is loaded.
 */
#include "particle_system/entity_particle_renderer.h"

#include <cmath>
#include <cstring>

#include "engine/math/quaternion.h"
#include "mesh/ent_3d.h"
#include "mesh/res_mesh.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_render_buffer.h"
#include "particle_system/particle_technique.h"
#include "particle_system/render_slots.h"

namespace particle_system {

using H = ParticleHelper;

namespace {

constexpr unsigned int kGLRepeat = 0x2901;
constexpr unsigned int kGLClampToEdge = 0x812F;
// Particle rotation is in degrees and the quaternion takes radians: 90 * 0.017453 = 1.57077, about
// a quarter turn.
constexpr float kDegToRad = 0.017453f;
const Vec3 kDefaultAxis(0.0f, -1.0f, 0.0f);

unsigned int WrapMode(bool wrap) { return wrap ? kGLRepeat : kGLClampToEdge; }

float Scroll(DynamicAttribute* value, float fraction) {
  return AttributeCalculate(value, fraction, 0.0f);
}

}  // namespace

EntityParticleRenderer::EntityParticleRenderer(ParticleTechnique* technique,
                                               const std::string& type)
    : ParticleRenderer(technique, type, kEntity) {}

// Clear goes first, so that no particle keeps an index into the dying pool. The scroll values were
// taken over from the setters and belong to the dynamic-value pool, hence handed back rather than
// deleted.
EntityParticleRenderer::~EntityParticleRenderer() {
  Clear();
  if (!scroll_u_ && !scroll_v_) return;
  ParticleDataManager* mgr = ParticleDataManager::SharedParticleDataMgr();
  mgr->ReturnDynamicAttribute(scroll_u_);
  mgr->ReturnDynamicAttribute(scroll_v_);
}

mesh::Ent3D* EntityParticleRenderer::GetEntity(std::size_t i) const {
  return i < slots_.size() ? slots_[i].entity.get() : nullptr;
}

// --- building ---

void EntityParticleRenderer::NotifyParticleQuota(unsigned int quota) {
  // An unchanged quota leaves the entities and the slots held by particles alone. A changed one
  // rebuilds the whole pool, so particles on show lose their slot and take a new one at the next
  // draw.
  if (quota == quota_) return;
  ParticleRenderer::NotifyParticleQuota(quota);
  if (IsTemplateOwner()) return;
  Clear();
  Init();
}

void EntityParticleRenderer::Init() {
  // Built again here although SetMeshName builds it too, since that method leaves the path alone
  // while its owner is a template.
  mesh_path_ = (ParticleDataManager::SharedParticleDataMgr()->GetMeshDirectory() + mesh_name_)
                   .substr(0, 255);
  slots_.resize(quota_);
  for (Slot& s : slots_) {
    // Entities still in the pool are kept and merely given the settings again, so a call without
    // Clear before it does not load new ones for old slots.
    if (!s.entity) s.entity.reset(new mesh::Ent3D());
    mesh::Ent3D* e = s.entity.get();
    if (!mesh_name_.empty()) e->SetMesh(mesh_path_.c_str());
    if (!texture_name_.empty()) e->SetMaterialTexture(full_texture_path_.c_str());
    e->SetMaterialType(material_type_);
    e->SetWrapMode(WrapMode(wrap_u_), WrapMode(wrap_v_));
    for (const auto& kv : blended_) ApplyBlended(e, kv.first, kv.second);
  }
  ApplyAnimation();
  cursor_ = 0;
}

void EntityParticleRenderer::Clear() {
  // Render slots index into the slots: none may outlive them.
  ForgetRenderSlots(technique_);
  slots_.clear();
  cursor_ = 0;
}

void EntityParticleRenderer::Recomplie() {
  for (Slot& s : slots_) s.entity->CreateBufferVBO();
}

// --- settings ---

void EntityParticleRenderer::SetMaterialTexture(const std::string& name) {
  // The base call comes first: the texture name and full path read below are its members and must
  // already describe the new texture.
  ParticleRenderer::SetMaterialTexture(name);
  const char* path = texture_name_.empty() ? "" : full_texture_path_.c_str();
  for (Slot& s : slots_) s.entity->SetMaterialTexture(path);
}

void EntityParticleRenderer::SetMaterialType(int type) {
  ParticleRenderer::SetMaterialType(type);
  for (Slot& s : slots_) s.entity->SetMaterialType(type);
}

void EntityParticleRenderer::SetMeshName(const std::string& name) {
  // Names are cut to 63 characters and the joined path to 255. An empty name is passed to the
  // entities as an empty path, because joining it would yield the bare mesh directory.
  mesh_name_ = name.substr(0, 63);
  if (IsTemplateOwner()) return;
  mesh_path_ = (ParticleDataManager::SharedParticleDataMgr()->GetMeshDirectory() + mesh_name_)
                   .substr(0, 255);
  for (Slot& s : slots_) s.entity->SetMesh(mesh_name_.empty() ? "" : mesh_path_.c_str());
}

void EntityParticleRenderer::SetULoop(bool wrap) {
  wrap_u_ = wrap;
  ApplyWrapModes();
}

void EntityParticleRenderer::SetVLoop(bool wrap) {
  wrap_v_ = wrap;
  ApplyWrapModes();
}

void EntityParticleRenderer::ApplyWrapModes() {
  for (Slot& s : slots_) s.entity->SetWrapMode(WrapMode(wrap_u_), WrapMode(wrap_v_));
}

void EntityParticleRenderer::SetAnimLoop(bool loop) {
  // Nothing is sent to the entities yet; the flag makes ApplyAnimation do it at the next chance,
  // which is Init or the CanRender check of a draw.
  anim_loop_ = loop;
  anim_pending_ = true;
}

void EntityParticleRenderer::SetAnimName(const std::string& name) {
  anim_name_ = name.substr(0, 63);
  anim_pending_ = true;
}

void EntityParticleRenderer::SetBlendedAnimation(const std::string& name, float weight, bool loop) {
  if (name.empty()) return;
  // Negative weights, and NaN, become 0 and so mean stop. Stopping also erases the entry,
  // otherwise the next Init would start the animation again on the rebuilt entities.
  const Blended b{weight > 0.0f ? weight : 0.0f, loop};
  if (b.weight > 0.0f)
    blended_[name] = b;
  else
    blended_.erase(name);
  for (Slot& s : slots_) ApplyBlended(s.entity.get(), name, b);
}

void EntityParticleRenderer::ApplyBlended(mesh::Ent3D* entity, const std::string& name,
                                          const Blended& b) const {
  if (b.weight > 0.0f) entity->SetAnimationWeight(name, b.weight);
  entity->SetAnimationEnable(name, b.weight > 0.0f, b.loop);
}

void EntityParticleRenderer::SetAxis(const Vec3& axis) {
  // Draw passes the axis to fromAxisAngle, which needs unit length: (0, 0, 2) is stored as (0, 0,
  // 1). A zero vector cannot be normalized, hence the default.
  axis_ = axis.length() > 0.0f ? axis.getNormalized() : kDefaultAxis;
}

void EntityParticleRenderer::SetTextureScrollSpeedU(DynamicAttribute* value) {
  ReplaceDynamic(scroll_u_, value);
}

void EntityParticleRenderer::SetTextureScrollSpeedV(DynamicAttribute* value) {
  ReplaceDynamic(scroll_v_, value);
}

void EntityParticleRenderer::ApplyAnimation() {
  // Each early return leaves the flag raised, so a mesh still loading is tried again at the next
  // draw. The first entity answers for the pool because all are given the same mesh path. A mesh
  // without a skeleton keeps the flag up, at the cost of this short check per draw.
  if (!anim_pending_ || slots_.empty()) return;
  const mesh::ResMesh* m = slots_[0].entity->GetMesh();
  if (!m || m->GetState() != resource::ResObj::kReady || !m->HasSkeleton()) return;
  for (Slot& s : slots_) s.entity->SetAnimationEnable(anim_name_, true, anim_loop_);
  anim_pending_ = false;
}

bool EntityParticleRenderer::CanRender() {
  if (slots_.empty()) return false;
  const mesh::Ent3D* first = slots_[0].entity.get();
  const mesh::ResMesh* m = first->GetMesh();
  if (!first->getTexture() || !m || m->GetState() != resource::ResObj::kReady) return false;
  ApplyAnimation();
  return true;
}

// --- slots ---

int EntityParticleRenderer::SlotOf(const Particle* p) const {
  return ValidRenderSlot(p, slots_.size());
}

int EntityParticleRenderer::TakeFreeSlot() {
  // The search goes by in_use but does not set it; Draw marks the slot before it looks for the
  // next one, or two particles could get the same entity.
  return TakeRenderSlot(cursor_, slots_.size(),
                        [this](std::size_t i) { return !slots_[i].in_use; });
}

void EntityParticleRenderer::FreeSlot(Slot& slot) {
  slot.in_use = false;
  // The accumulated scroll belongs to the particle, not to the entity: left in place, it would
  // make the next holder start in the middle of the texture's movement.
  slot.scroll_u = slot.scroll_v = 0.0f;
  slot.entity->SetTextureOffset(0.0f, 0.0f);
}

void EntityParticleRenderer::ParticleExpired(Particle* p) {
  const int slot = SlotOf(p);
  if (slot >= 0) FreeSlot(slots_[static_cast<std::size_t>(slot)]);
  // Cleared even when the slot was not valid, so a particle object used again does not draw with
  // an entity meanwhile lent to another.
  p->render_slot_ = -1;
}

void EntityParticleRenderer::ResetData() {
  // The entities go back to the pool but are not destroyed, so a restarted effect keeps its loaded
  // meshes and textures.
  for (Slot& s : slots_) {
    FreeSlot(s);
    s.entity->ResetData();
  }
  cursor_ = 0;
}

// --- per frame ---

void EntityParticleRenderer::UpdateParticleSystem(const std::vector<Particle*>& particles,
                                                  float dt) {
  update_time_ = dt;
  for (Particle* p : particles) {
    if (p->kind_ != Particle::kVisual) continue;
    const int slot = SlotOf(p);
    // A particle that has not been drawn yet has no slot, so its scrolling begins with the first
    // update after its first draw.
    if (slot < 0) continue;
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    const float f = p->LifeFraction();
    // The speed is looked up at the particle's current life fraction and summed over time. With a
    // constant speed of 0.5 and steps of 0.02, ten updates add 0.1; with a base offset of 0.25 the
    // texture then stands at 0.35. The base offset stays out of the sum, so changing it shows at
    // the next update without disturbing the scroll.
    s.scroll_u += Scroll(scroll_u_, f) * dt;
    s.scroll_v += Scroll(scroll_v_, f) * dt;
    s.entity->SetTextureOffset(s.scroll_u + offset_u_, s.scroll_v + offset_v_);
  }
}

void EntityParticleRenderer::Draw(const std::vector<Particle*>& particles,
                                  const engine::Mat4& transform) {
  if (!CanRender()) return;
  const ParticleTechnique* t = technique_;
  // Particle sizes are divided by these defaults to get the mesh scale; 64 stands in when there is
  // no technique.
  const float dw = t ? t->GetDefaultWidth() : 64.0f;
  const float dh = t ? t->GetDefaultHeight() : 64.0f;
  const float dd = t ? t->GetDefaultDepth() : 64.0f;
  const bool world = t && t->GetLocalSpace() == 0;
  engine::Mat4 turn_scale;  // the technique's rotation and scale, for world-space particles
  if (world) {
    turn_scale = t->GetWorldTransform();
    // Elements 12 to 14 hold the translation of a column-major matrix. Left in, the technique's
    // own position would be added to particles that are already placed in world space.
    turn_scale.m[12] = turn_scale.m[13] = turn_scale.m[14] = 0.0f;
  }
  const engine::Mat4& projection = ParticleRenderBuffer::GetFrameProjection();
  for (Particle* p : particles) {
    if (p->kind_ != Particle::kVisual) continue;
    int slot = SlotOf(p);
    if (slot < 0) {
      slot = TakeFreeSlot();
      if (slot < 0) break;
      p->render_slot_ = slot;
      // This frame's update passed the particle over for want of a slot, and a freed entity stands
      // at offset 0, 0; without this line its first frame would ignore the base offset.
      slots_[static_cast<std::size_t>(slot)].entity->SetTextureOffset(offset_u_, offset_v_);
    }
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    s.in_use = true;
    // Read from the right: the mesh is scaled, turned about the axis, then moved to the particle.
    // A width of 32 against a default of 64 scales x by 0.5. A default of 0 gives scale 0 instead
    // of a division by zero.
    engine::Mat4 model =
        engine::Mat4::translation(p->position_.x, p->position_.y, p->position_.z) *
        engine::Quaternion::fromAxisAngle(axis_, p->rotation_ * kDegToRad).toMat4() *
        engine::Mat4::scale(dw != 0.0f ? p->width_ / dw : 0.0f, dh != 0.0f ? p->height_ / dh : 0.0f,
                            dd != 0.0f ? p->depth_ / dd : 0.0f);
    if (world) model = turn_scale * model;
    s.entity->SetBlendColor(p->colour_);
    // An entity whose PreDraw returns false is not drawn this frame, yet the particle keeps its
    // slot.
    if (s.entity->PreDraw(update_time_)) s.entity->DrawNow(projection, transform * model);
  }
  // The animations advance by simulated time only: a second draw without an update does not
  // move them again.
  update_time_ = 0.0f;
}

// --- keywords ---

bool EntityParticleRenderer::SetDynAttrib(unsigned int h, DynamicAttribute* value) {
  if (h == KeywordHash("scroll_u")) {
    SetTextureScrollSpeedU(value);
  } else if (h == KeywordHash("scroll_v")) {
    SetTextureScrollSpeedV(value);
  } else {
    return ParticleRenderer::SetDynAttrib(h, value);
  }
  return true;
}

// Scroll text is parsed and handed to SetDynAttrib, so a text and a ready-made value change owner
// on the same path. False means the keyword is not one handled here.
bool EntityParticleRenderer::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("mesh_name"))
    SetMeshName(H::Truncate(text, 63));
  else if (h == KeywordHash("entity_axis"))
    SetAxis(H::ParseVec3(text, Vec3(1, 0, 0)));
  else if (h == KeywordHash("offset_u"))
    SetOffsetU(H::ParseFloat(text));
  else if (h == KeywordHash("offset_v"))
    SetOffsetV(H::ParseFloat(text));
  else if (h == KeywordHash("scroll_u") || h == KeywordHash("scroll_v"))
    return SetDynAttrib(h, ParseDynamicAttribute(text));
  else if (h == KeywordHash("u_cycle"))
    SetULoop(H::ParseBool(text));
  else if (h == KeywordHash("v_cycle"))
    SetVLoop(H::ParseBool(text));
  else if (h == KeywordHash("anim_loop"))
    SetAnimLoop(H::ParseBool(text));
  else
    return false;
  return true;
}

bool EntityParticleRenderer::GetTypeAttribute(const char* k, std::string* out) const {
  auto is = [k](const char* n) { return std::strcmp(k, n) == 0; };
  if (is("mesh_name"))
    *out = mesh_name_;
  else if (is("entity_axis"))
    *out = H::ToString(axis_);
  else if (is("offset_u"))
    *out = H::ToString(offset_u_);
  else if (is("offset_v"))
    *out = H::ToString(offset_v_);
  else if (is("scroll_u"))
    *out = GetDynamicAttribute(scroll_u_, 0.0f);
  else if (is("scroll_v"))
    *out = GetDynamicAttribute(scroll_v_, 0.0f);
  else if (is("u_cycle"))
    *out = H::ToString(wrap_u_);
  else if (is("v_cycle"))
    *out = H::ToString(wrap_v_);
  else if (is("anim_loop"))
    *out = H::ToString(anim_loop_);
  else if (is("anim_name"))
    *out = anim_name_;
  else
    return false;
  return true;
}

void EntityParticleRenderer::SaveTypeScript(ScriptWriter& w) const {
  if (!mesh_name_.empty()) w.Text("mesh_name", mesh_name_);
  // Where a default is passed, it equals the member's initial value in the class: axis (0, -1, 0),
  // offsets and scroll 0, wrapping on, looping off. Change one and the other has to follow.
  w.Vector3("entity_axis", axis_, kDefaultAxis);
  w.Float("offset_u", offset_u_, 0.0f);
  w.Float("offset_v", offset_v_, 0.0f);
  w.Dyn("scroll_u", scroll_u_, 0.0f);
  w.Dyn("scroll_v", scroll_v_, 0.0f);
  w.Bool("u_cycle", wrap_u_, true);
  w.Bool("v_cycle", wrap_v_, true);
  w.Bool("anim_loop", anim_loop_, false);
}

std::vector<std::string> EntityParticleRenderer::TypeKeywords() const {
  return {"mesh_name", "entity_axis", "offset_u", "offset_v",  "scroll_u",
          "scroll_v",  "u_cycle",     "v_cycle",  "anim_loop", "anim_name"};
}

void EntityParticleRenderer::CopyTypeAttributesTo(ParticleRenderer* target) const {
  // The cast is unchecked: the target has to be an EntityParticleRenderer.
  auto* t = static_cast<EntityParticleRenderer*>(target);
  t->SetMeshName(mesh_name_);
  t->SetAxis(axis_);
  t->SetOffsetU(offset_u_);
  t->SetOffsetV(offset_v_);
  // Cloned, because each renderer hands its scroll values back when it goes; a shared one would be
  // returned twice.
  t->SetTextureScrollSpeedU(CloneDynamicAttribute(scroll_u_));
  t->SetTextureScrollSpeedV(CloneDynamicAttribute(scroll_v_));
  // Written directly, so that the entities get both modes in one pass instead of one pass per
  // setter.
  t->wrap_u_ = wrap_u_;
  t->wrap_v_ = wrap_v_;
  t->ApplyWrapModes();
  t->anim_name_ = anim_name_;
  t->anim_loop_ = anim_loop_;
  t->anim_pending_ = true;
}

}  // namespace particle_system
