// BillboardParticleRenderer ("Billboard"): draws each visual particle as a textured, coloured,
// rotated quad in one draw call per technique.
//
// Modes (how the quad's edge axes X and Y are chosen, m = camera matrix, column order):
//   0 point                 X = -(m0 m1 m2), Y = -(m4 m5 m6): faces the camera
//   1 oriented_common       X = cam dir x Y, Y = common direction
//   2 oriented_self         X = cam dir x Y, Y = particle velocity
//   3 perpendicular_common  X = up x common direction, Y = common direction x X
//   4 perpendicular_self    X = up x velocity, Y = velocity x X
// Origins 0..8 (top_left .. bottom_right) choose which point of the quad sits on the particle.
// The newest particles are drawn first and at most the quota of them.
#pragma once

#include <memory>

#include "particle_system/particle_render_buffer.h"
#include "particle_system/particle_renderer.h"

namespace particle_system {

class BillboardParticleRenderer : public ParticleRenderer {
 public:
  BillboardParticleRenderer(ParticleTechnique* technique, const std::string& type);
  ~BillboardParticleRenderer() override;

  void Draw(const std::vector<Particle*>& particles, const engine::Mat4& transform) override;
  void NotifyParticleQuota(unsigned int quota) override;
  void SetMaterialTexture(const std::string& name) override;
  void SetMaterialType(int type) override;
  void Recomplie() override;

  void SetBillboardType(const std::string& name);
  void SetOrigionType(const std::string& name);
  void SetRotationType(const std::string& name);
  void SetCommonDirection(const Vec3& v) { common_dir_ = v; }
  const Vec3& GetCommonDirection() const { return common_dir_; }
  void SetCommonUpDirection(const Vec3& v) { common_up_ = v; }
  const Vec3& GetCommonUpDirection() const { return common_up_; }
  int GetMode() const { return mode_; }
  int GetOrigin() const { return origin_; }
  bool IsOrientToCamera() const { return mode_ < 3; }
  bool IsOrientPerBillboard() const { return mode_ == 1 || mode_ == 2 || mode_ == 4; }
  bool IsAxisAssociateParticleData() const { return IsOrientPerBillboard(); }

  // The vertex generation of Draw without the GL draw: fills the buffer and returns the number
  // of indices produced (benchmarks and tests use it).
  std::size_t FillVertices(const std::vector<Particle*>& particles);
  ParticleRenderBuffer* GetBuffer() const { return buffer_.get(); }
  // The view of the camera the quads face (identity until the system is drawn).
  void SetCameraMatrix(const engine::Mat4& m) {
    camera_override_ = m;
    has_camera_override_ = true;
  }

 protected:
  RR_PARTICLE_TYPE_KEYWORDS(ParticleRenderer)

 private:
  void PreDraw();
  void CalculateCurAxes(const Particle* p);
  void InjectBillboard(const Particle* p);

  std::string mode_name_ = "point";
  std::string origin_name_ = "center";
  std::string rotation_name_ = "vertex";
  int mode_ = 0;
  int origin_ = 4;
  int rotation_type_ = 0;
  Vec3 common_dir_{0, 0, 1};
  Vec3 common_up_{0, -1, 0};
  Vec3 work_dir_, work_up_;
  engine::Mat4 camera_;
  engine::Mat4 camera_override_;
  bool has_camera_override_ = false;
  Vec3 camera_dir_;
  Vec3 axis_x_, axis_y_;
  // n x X and n x Y for n = normalise(Y x X), the axis particle rotation turns about.
  Vec3 axis_nx_, axis_ny_;
  std::unique_ptr<ParticleRenderBuffer> buffer_;
  std::size_t vertex_count_ = 0;
  std::size_t index_count_ = 0;
};

using BillboardParticleRendererFactory = ParticleRendererFactoryOf<BillboardParticleRenderer>;

}  // namespace particle_system
