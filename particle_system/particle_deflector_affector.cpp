/*
 * Bounces particles off an infinite plane by testing whether the coming step would cross it.
 * SetNormal turns the point and normal into a unit normal and an offset, which EffectParticle uses
 * to measure signed distance. Anything that changes the point or the normal has to go through
 * SetNormal afterwards.
 */
#include "particle_system/particle_deflector_affector.h"

#include <cmath>
#include <cstring>

namespace particle_system {

using H = ParticleHelper;

ParticleDeflectorAffector::~ParticleDeflectorAffector() { delete bounce_; }

void ParticleDeflectorAffector::SetNormal(const Vec3& n) {
  // A zero normal is replaced, which also keeps the division by its length valid. With point (0,
  // 10, 0) and normal (0, 2, 0) the offset is -20 / 2 = -10, so a particle at y = 10 has distance
  // 0.
  normal_ = (n == Vec3()) ? Vec3(0, -1, 0) : n;
  unit_normal_ = normal_.getNormalized();
  offset_ = -normal_.dot(point_) / normal_.length();
}

void ParticleDeflectorAffector::EffectParticle(Particle* p, float dt) {
  const float bounce = AttributeCalculate(bounce_, p->LifeFraction(), 1.0f);
  const Vec3 s = p->velocity_ * dt;
  if (s.length() < 0.000001f) return;
  const Vec3& n = unit_normal_;
  const float b = n.dot(s);
  const float c = n.dot(p->position_) + offset_;
  // c is the distance from the plane and b the movement along the normal. With normal (0, 1, 0)
  // through the origin, y = 1, velocity y = -4 and dt = 0.5, c = 1 and b = -2, so the step
  // crosses. At bounce 0.5 the particle moves to y = 0, then up to 0.5, and its velocity becomes 4
  // * 0.5 = 2. The test on b prevents a division by zero for a particle sliding along the plane.
  if (c + b <= 0.0f && c >= -0.000001f && b != 0.0f) {
    const Vec3 d = s * (c / -b);
    p->position_ = p->position_ + d;
    p->position_ = p->position_ + (d - s) * bounce;
    p->velocity_ = p->velocity_ - n * (2.0f * p->velocity_.dot(n));
    p->velocity_ = p->velocity_ * bounce;
  }
}

bool ParticleDeflectorAffector::SetDynAttrib(unsigned int h, DynamicAttribute* v) {
  if (h != KeywordHash("plane_bounce")) return ParticleAffector::SetDynAttrib(h, v);
  ReplaceDynamic(bounce_, v);
  return true;
}

bool ParticleDeflectorAffector::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("plane_point")) {
    point_ = H::ParseVec3(text, point_);
    // The offset depends on the point, so it is recomputed with the unchanged normal.
    SetNormal(normal_);
  } else if (h == KeywordHash("plane_normal")) {
    SetNormal(H::ParseVec3(text, Vec3(0, 1, 0)));
  } else if (h == KeywordHash("plane_bounce")) {
    return SetDynAttrib(h, ParseDynamicAttribute(text));
  } else {
    return false;
  }
  return true;
}

bool ParticleDeflectorAffector::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "plane_point") == 0)
    *out = H::ToString(point_);
  else if (std::strcmp(k, "plane_normal") == 0)
    *out = H::ToString(normal_);
  else if (std::strcmp(k, "plane_bounce") == 0)
    *out = GetDynamicAttribute(bounce_, 1.0f);
  else
    return false;
  return true;
}

void ParticleDeflectorAffector::SaveTypeScript(ScriptWriter& w) const {
  w.Vector3("plane_point", point_, Vec3());
  w.Vector3("plane_normal", normal_, Vec3(0, -1, 0));
  w.Dyn("plane_bounce", bounce_, 1.0f);
}

std::vector<std::string> ParticleDeflectorAffector::TypeKeywords() const {
  return {"plane_point", "plane_normal", "plane_bounce"};
}

void ParticleDeflectorAffector::CopyTypeAttributesTo(ParticleAffector* target) const {
  auto* t = static_cast<ParticleDeflectorAffector*>(target);
  t->point_ = point_;
  // This needs the target's point_ to be set already. The bounce value is cloned because each
  // affector deletes its own.
  t->SetNormal(normal_);
  ReplaceDynamic(t->bounce_, CloneDynamicAttribute(bounce_));
}

}  // namespace particle_system
