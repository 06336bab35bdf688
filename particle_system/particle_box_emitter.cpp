/*
 * Scatters new particles uniformly through an oriented box around the emitter position. The size
 * and the depth direction are the settings; three half-length axis vectors are derived from them,
 * and InitParticlePos works from those axes alone. Each path that changes a setting, whether a
 * script keyword or a copy, therefore has to end in RebuildAxes.
 */
#include "particle_system/particle_box_emitter.h"

#include <cstring>

namespace particle_system {

using H = ParticleHelper;

ParticleBoxEmitter::ParticleBoxEmitter(ParticleTechnique* technique, const std::string& type)
    : ParticleEmitter(technique, type) {
  RebuildAxes();
}

void ParticleBoxEmitter::RebuildAxes() {
  // Each axis carries half the size, so a factor from -1 to 1 spans the whole box: size 10 20 30
  // gives lengths 5, 10 and 15. This relies on up_ and depth_dir_ being perpendicular unit
  // vectors.
  x_axis_ = up_.cross(depth_dir_) * (size_.x * 0.5f);
  y_axis_ = up_ * (size_.y * 0.5f);
  z_axis_ = depth_dir_ * (size_.z * 0.5f);
}

void ParticleBoxEmitter::InitParticlePos(Particle* p) {
  const float a = 2 * H::UnitRandom() - 1;
  const float b = 2 * H::UnitRandom() - 1;
  const float c = 2 * H::UnitRandom() - 1;
  p->position_ = emitter_position_ + x_axis_ * a + y_axis_ * b + z_axis_ * c;
}

bool ParticleBoxEmitter::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("size")) {
    size_ = H::ParseVec3(text);
  } else if (h == KeywordHash("box_width")) {
    size_.x = H::ParseFloat(text);
  } else if (h == KeywordHash("box_height")) {
    size_.y = H::ParseFloat(text);
  } else if (h == KeywordHash("box_depth")) {
    size_.z = H::ParseFloat(text);
  } else if (h == KeywordHash("box_dir")) {
    depth_dir_ = H::ParseVec3(text).getNormalized();
    // up_ has to follow the new depth direction, or the cross product in RebuildAxes would give a
    // shortened x axis.
    up_ = H::Perpendicular(depth_dir_);
  } else {
    return false;
  }
  RebuildAxes();
  return true;
}

bool ParticleBoxEmitter::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "size") == 0)
    *out = H::ToString(size_);
  else if (std::strcmp(k, "box_width") == 0)
    *out = H::ToString(size_.x);
  else if (std::strcmp(k, "box_height") == 0)
    *out = H::ToString(size_.y);
  else if (std::strcmp(k, "box_depth") == 0)
    *out = H::ToString(size_.z);
  else if (std::strcmp(k, "box_dir") == 0)
    *out = H::ToString(depth_dir_);
  else
    return false;
  return true;
}

void ParticleBoxEmitter::SaveTypeScript(ScriptWriter& w) const {
  w.Vector3("size", size_, Vec3());
  w.Vector3("box_dir", depth_dir_, Vec3(0, 0, 1));
}

// box_width, box_height and box_depth are left out because size carries all three.
std::vector<std::string> ParticleBoxEmitter::TypeKeywords() const { return {"size", "box_dir"}; }

void ParticleBoxEmitter::CopyTypeAttributesTo(ParticleEmitter* target) const {
  auto* t = static_cast<ParticleBoxEmitter*>(target);
  t->size_ = size_;
  t->depth_dir_ = depth_dir_;
  t->up_ = up_;
  t->RebuildAxes();
}

}  // namespace particle_system
