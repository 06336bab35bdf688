#include "particle_system/billboard_particle_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/math/quaternion.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_technique.h"

namespace particle_system {

using H = ParticleHelper;

namespace {
const char* const kModeNames[5] = {"point", "oriented_common", "oriented_self",
                                   "perpendicular_common", "perpendicular_self"};
const char* const kOriginNames[9] = {"top_left",    "top_center",    "top_right",
                                     "center_left", "center",        "center_right",
                                     "bottom_left", "bottom_center", "bottom_right"};

inline std::uint8_t ToByte(float c) {
  const float v = (c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f) * 255.0f;  // NaN gives 0
  return static_cast<std::uint8_t>(v);
}

Vec3 Direction(const engine::Mat4& m, const Vec3& v) {
  return Vec3(m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z,
              m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z,
              m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z);
}
}  // namespace

BillboardParticleRenderer::BillboardParticleRenderer(ParticleTechnique* technique,
                                                     const std::string& type)
    : ParticleRenderer(technique, type, kBillboard) {
  SetBillboardType("point");
  if (!IsTemplateOwner()) buffer_.reset(new ParticleRenderBuffer(false));
}

BillboardParticleRenderer::~BillboardParticleRenderer() = default;

void BillboardParticleRenderer::NotifyParticleQuota(unsigned int quota) {
  if (quota == quota_ && buffer_ && buffer_->GetVertexCapacity() == quota * 4u) return;
  ParticleRenderer::NotifyParticleQuota(quota);
  if (!buffer_) return;
  // 16-bit indices address 65536 vertices: 16384 quads at most.
  const std::size_t quads = std::min<std::size_t>(quota, 16384);
  buffer_->NotitySizeChange(quads * 4, quads * 6);
}

void BillboardParticleRenderer::SetMaterialTexture(const std::string& name) {
  ParticleRenderer::SetMaterialTexture(name);
  if (buffer_ && !texture_name_.empty()) buffer_->SetTexturePath(full_texture_path_);
}

void BillboardParticleRenderer::SetMaterialType(int type) {
  ParticleRenderer::SetMaterialType(type);
  if (buffer_) buffer_->SetMaterialType(type);
}

void BillboardParticleRenderer::Recomplie() {
  if (buffer_) buffer_->setupVBO();
}

void BillboardParticleRenderer::SetBillboardType(const std::string& name) {
  const unsigned int h = KeywordHash(name.c_str());
  for (int i = 0; i < 5; ++i) {
    if (h == KeywordHash(kModeNames[i])) {
      mode_ = i;
      mode_name_ = name.substr(0, 63);
      return;
    }
  }
  mode_name_ = "point";  // the mode itself stays as it was
}

void BillboardParticleRenderer::SetOrigionType(const std::string& name) {
  const unsigned int h = KeywordHash(name.c_str());
  for (int i = 0; i < 9; ++i) {
    if (h == KeywordHash(kOriginNames[i])) {
      origin_ = i;
      origin_name_ = name.substr(0, 63);
      return;
    }
  }
}

void BillboardParticleRenderer::SetRotationType(const std::string& name) {
  rotation_name_ = name.substr(0, 63);
  rotation_type_ = KeywordHash(name.c_str()) == KeywordHash("texcoord") ? 1 : 0;
}

void BillboardParticleRenderer::PreDraw() {
  MyParticleSystem* system = technique_ ? technique_->GetParentSystem() : nullptr;
  camera_ = has_camera_override_ ? camera_override_
                                 : (system ? system->GetCameraTransform() : engine::Mat4());
  if (technique_ && technique_->GetLocalSpace() != 0) {
    camera_ = technique_->GetWorldTransform().getInversed() * camera_;
    work_dir_ = common_dir_;
    work_up_ = common_up_;
  } else if (technique_) {
    work_dir_ = Direction(technique_->GetWorldTransform(), common_dir_);
    work_up_ = Direction(technique_->GetWorldTransform(), common_up_);
  }
  camera_dir_ = Direction(camera_, Vec3(0, 0, 1));
  vertex_count_ = index_count_ = 0;
  if (!IsAxisAssociateParticleData()) CalculateCurAxes(nullptr);
}

void BillboardParticleRenderer::CalculateCurAxes(const Particle* p) {
  const float* m = camera_.m;
  switch (mode_) {
    case 0:
      axis_x_ = (-Vec3(m[0], m[1], m[2])).getNormalized();
      axis_y_ = (-Vec3(m[4], m[5], m[6])).getNormalized();
      break;
    case 1:
      axis_y_ = work_dir_;
      axis_x_ = camera_dir_.cross(axis_y_).getNormalized();
      break;
    case 2:
      axis_y_ = p ? p->velocity_.getNormalized() : Vec3();
      axis_x_ = camera_dir_.cross(axis_y_).getNormalized();
      break;
    case 3:
      axis_x_ = work_up_.cross(work_dir_);
      axis_y_ = work_dir_.cross(axis_x_);
      break;
    case 4:
      axis_x_ = p ? work_up_.cross(p->velocity_).getNormalized() : Vec3();
      axis_y_ = p ? p->velocity_.cross(axis_x_).getNormalized() : Vec3();
      break;
    default:
      break;
  }
  const Vec3 n = axis_y_.cross(axis_x_).getNormalized();
  axis_nx_ = n.cross(axis_x_);
  axis_ny_ = n.cross(axis_y_);
}

namespace {

// The quad axes of one particle (or of all, in modes 0 and 3) with n x X and n x Y for the
// turn by the particle rotation. Held in a local so that writing vertices cannot alias it.
struct QuadAxes {
  Vec3 x, y, nx, ny;
};

// The frame's part of the texture: a particle coordinate c reads it at offset + c x scale.
struct TexMap {
  float ou, ov, su, sv;
};

TexMap TexMapOf(const ParticleRenderBuffer& b) {
  return {b.GetTexOffsetU(), b.GetTexOffsetV(), b.GetTexScaleU(), b.GetTexScaleV()};
}

// Four vertices of particle p at `v`: origin offsets from its size, texture coordinates
// a = (u max, v min) and b = (u min, v max) mapped onto the frame's part of the texture
// (offset + coordinate x scale), corners turned by its rotation about n = normalise(Y x X)
// (Rodrigues' formula for axes perpendicular to n).
// Forced inline: as a call it is the fill loop's largest cost, and inlined the origin's
// column and row are worked out once per fill instead of once per particle.
[[gnu::always_inline]] inline void EmitQuad(const QuadAxes& q, int origin, const TexMap& t,
                                            const Particle* p, engine::V3F_C4B_T2F* v) {
  const float w = p->width_, h = p->height_;
  const int col = origin % 3;  // 0 left, 1 centre, 2 right
  const int row = origin / 3;  // 0 top, 1 centre, 2 bottom
  const float left = col == 0 ? 0.0f : (col == 1 ? -w / 2 : -w), right = left + w;
  const float top = row == 0 ? 0.0f : (row == 1 ? -h / 2 : -h), bottom = top + h;
  Vec3 x = q.x, y = q.y;
  if (p->rotation_ != 0.0f) {
    const float rad = p->rotation_ * 0.017453f;
    const float c = std::cos(rad), sn = std::sin(rad);
    x = x * c + q.nx * sn;
    y = y * c + q.ny * sn;
  }
  const Vec3 xl = x * left, xr = x * right, yt = y * top, yb = y * bottom;
  const Vec3 corners[4] = {xl + yt, xr + yt, xr + yb, xl + yb};
  const float au = t.ou + p->tex_rect_[2] * t.su, av = t.ov + p->tex_rect_[1] * t.sv;
  const float bu = t.ou + p->tex_rect_[0] * t.su, bv = t.ov + p->tex_rect_[3] * t.sv;
  const float uv[4][2] = {{au, av}, {bu, av}, {bu, bv}, {au, bv}};
  const std::uint8_t rgba[4] = {ToByte(p->colour_.r), ToByte(p->colour_.g), ToByte(p->colour_.b),
                                ToByte(p->colour_.a)};
  std::uint32_t colour;
  std::memcpy(&colour, rgba, 4);
  // Field by field, the colour as one 4-byte word: built as one aggregate, the vertex went
  // through a stack copy whose 16-byte reload of the byte-packed colour missed store
  // forwarding on every corner.
  for (int k = 0; k < 4; ++k) {
    const Vec3 pos = p->position_ + corners[k];
    engine::V3F_C4B_T2F& out = v[k];
    out.x = pos.x;
    out.y = pos.y;
    out.z = pos.z;
    std::memcpy(&out.r, &colour, 4);
    out.u = uv[k][0];
    out.v = uv[k][1];
  }
}

}  // namespace

void BillboardParticleRenderer::InjectBillboard(const Particle* p) {
  if (IsAxisAssociateParticleData()) CalculateCurAxes(p);
  const QuadAxes q{axis_x_, axis_y_, axis_nx_, axis_ny_};
  EmitQuad(q, origin_, TexMapOf(*buffer_), p, buffer_->Vertices() + vertex_count_);
  vertex_count_ += 4;
  index_count_ += 6;
}

std::size_t BillboardParticleRenderer::FillVertices(const std::vector<Particle*>& particles) {
  vertex_count_ = index_count_ = 0;
  if (!buffer_) return 0;
  const std::size_t n = std::min(
      {particles.size(), static_cast<std::size_t>(quota_), buffer_->GetVertexCapacity() / 4});
  if (n == 0) return 0;
  PreDraw();
  std::size_t injected = 0;
  if (IsAxisAssociateParticleData()) {
    for (auto it = particles.rbegin(); it != particles.rend() && injected < n; ++it) {
      if ((*it)->kind_ != Particle::kVisual) continue;
      InjectBillboard(*it);
      ++injected;
    }
    return index_count_;
  }
  // Modes 0 and 3: one set of axes for every particle.
  const QuadAxes q{axis_x_, axis_y_, axis_nx_, axis_ny_};
  const TexMap t = TexMapOf(*buffer_);
  const int origin = origin_;
  engine::V3F_C4B_T2F* v = buffer_->Vertices();
  for (auto it = particles.rbegin(); it != particles.rend() && injected < n; ++it) {
    if ((*it)->kind_ != Particle::kVisual) continue;
    EmitQuad(q, origin, t, *it, v + 4 * injected);
    ++injected;
  }
  vertex_count_ = 4 * injected;
  index_count_ = 6 * injected;
  return index_count_;
}

void BillboardParticleRenderer::Draw(const std::vector<Particle*>& particles,
                                     const engine::Mat4& transform) {
  if (!buffer_ || !buffer_->getTexture()) return;
  if (FillVertices(particles) == 0) return;
  buffer_->DrawBuffer(vertex_count_, index_count_, transform, add_power_ratio_);
}

bool BillboardParticleRenderer::SetTypeAttribute(unsigned int h, const char* text) {
  const std::string s = H::Truncate(text, 63);
  if (h == KeywordHash("billboard_type"))
    SetBillboardType(s);
  else if (h == KeywordHash("billboard_origin"))
    SetOrigionType(s);
  else if (h == KeywordHash("billboard_rot_type"))
    SetRotationType(s);
  else if (h == KeywordHash("billboard_common_dir"))
    common_dir_ = H::ParseVec3(text, common_dir_);
  else if (h == KeywordHash("billboard_common_up_dir"))
    common_up_ = H::ParseVec3(text, common_up_);
  else
    return false;
  return true;
}

bool BillboardParticleRenderer::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "billboard_type") == 0)
    *out = mode_name_;
  else if (std::strcmp(k, "billboard_origin") == 0)
    *out = origin_name_;
  else if (std::strcmp(k, "billboard_rot_type") == 0)
    *out = rotation_name_;
  else if (std::strcmp(k, "billboard_common_dir") == 0)
    *out = H::ToString(common_dir_);
  else if (std::strcmp(k, "billboard_common_up_dir") == 0)
    *out = H::ToString(common_up_);
  else
    return false;
  return true;
}

void BillboardParticleRenderer::SaveTypeScript(ScriptWriter& w) const {
  if (mode_ != 0) w.Text("billboard_type", kModeNames[mode_]);
  if (origin_ != 4) w.Text("billboard_origin", kOriginNames[origin_]);
  if (rotation_type_ == 1) w.Text("billboard_rot_type", "texcoord");
  w.Vector3("billboard_common_dir", common_dir_, Vec3(0, 0, 1));
  w.Vector3("billboard_common_up_dir", common_up_, Vec3(0, -1, 0));
}

std::vector<std::string> BillboardParticleRenderer::TypeKeywords() const {
  return {"billboard_type", "billboard_origin", "billboard_rot_type", "billboard_common_dir",
          "billboard_common_up_dir"};
}

void BillboardParticleRenderer::CopyTypeAttributesTo(ParticleRenderer* target) const {
  auto* t = static_cast<BillboardParticleRenderer*>(target);
  t->mode_ = mode_;
  t->mode_name_ = mode_name_;
  t->origin_ = origin_;
  t->origin_name_ = origin_name_;
  t->SetRotationType(rotation_name_);
  t->common_dir_ = common_dir_;
  t->common_up_ = common_up_;
}

}  // namespace particle_system
