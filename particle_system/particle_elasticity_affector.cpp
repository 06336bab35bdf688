/*
 * Pulls particles back towards the centre of their technique with a force that grows with the
 * square of the distance. EffectParticle leaves young particles alone, aims at a randomly shifted
 * centre, damps fast particles that are not approaching it, and then adds the pull to the
 * velocity. The remaining methods carry its five plain numbers between script text, saved output
 * and copies.
 */
#include "particle_system/particle_elasticity_affector.h"

#include <cstdio>
#include <cstring>

#include "particle_system/particle_technique.h"

namespace particle_system {

using H = ParticleHelper;

ParticleElasticityAffector::~ParticleElasticityAffector() = default;

void ParticleElasticityAffector::EffectParticle(Particle* p, float dt) {
  // The difference is the particle's age: with a total life of 5 and 4.7 left it is 0.3, below the
  // default start of 0.4, so nothing happens yet.
  if (p->total_life_ - p->time_to_live_ < time_start_) return;
  // In local space the positions are relative to the technique, so its centre is the origin.
  Vec3 v = technique_->GetLocalSpace() == 0 ? technique_->GetWorldPosition() - p->position_
                                            : -p->position_;
  const float rx = 2 * H::UnitRandom() - 1;
  const float ry = 2 * H::UnitRandom() - 1;
  const float rz = 2 * H::UnitRandom() - 1;
  // The target is shifted within a cube, up to offset_radius_ along each axis, and drawn anew on
  // each call.
  v = v + Vec3(rx, ry, rz) * offset_radius_;
  const float len = v.length();
  // A zero length has no direction and would divide by zero below.
  if (len <= 0.0f) return;
  v = v * (1.0f / len);
  if (p->velocity_.length() > reverse_limit_ && p->velocity_.dot(v) <= 0.0f)
    p->velocity_ = p->velocity_ * reverse_factor_;
  // At distance 100, factor 0.0075 and dt 0.02 the velocity gains 10000 * 0.0075 * 0.02 = 1.5
  // towards the target.
  p->velocity_ = p->velocity_ + v * (len * len * distance_factor_ * dt);
}

bool ParticleElasticityAffector::SetTypeAttribute(unsigned int h, const char* text) {
  const float v = H::ParseFloat(text);
  if (h == KeywordHash("reverse_limit"))
    reverse_limit_ = v;
  else if (h == KeywordHash("distance_factor"))
    distance_factor_ = v;
  else if (h == KeywordHash("time_start"))
    time_start_ = v;
  else if (h == KeywordHash("reverse_factor"))
    reverse_factor_ = v;
  else if (h == KeywordHash("offset_radius"))
    offset_radius_ = v;
  else
    return false;
  return true;
}

bool ParticleElasticityAffector::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "reverse_limit") == 0)
    *out = H::ToString(reverse_limit_);
  else if (std::strcmp(k, "distance_factor") == 0)
    *out = H::ToString(distance_factor_);
  else if (std::strcmp(k, "time_start") == 0)
    *out = H::ToString(time_start_);
  else if (std::strcmp(k, "reverse_factor") == 0)
    *out = H::ToString(reverse_factor_);
  else if (std::strcmp(k, "offset_radius") == 0)
    *out = H::ToString(offset_radius_);
  else
    return false;
  return true;
}

void ParticleElasticityAffector::SaveTypeScript(ScriptWriter& w) const {
  w.Float("reverse_limit", reverse_limit_, 32.0f);
  // Written with more precision than two decimals would keep.
  if (!H::IsEqual(distance_factor_, 0.0075f)) {
    char buf[32];
    // %g keeps six significant digits, so 0.00125 survives where two decimals would give 0.00.
    std::snprintf(buf, sizeof buf, "%g", distance_factor_);
    w.Text("distance_factor", buf);
  }
  w.Float("time_start", time_start_, 0.4f);
  w.Float("reverse_factor", reverse_factor_, 0.95f);
  w.Float("offset_radius", offset_radius_, 48.0f);
}

std::vector<std::string> ParticleElasticityAffector::TypeKeywords() const {
  return {"reverse_limit", "distance_factor", "time_start", "reverse_factor", "offset_radius"};
}

void ParticleElasticityAffector::CopyTypeAttributesTo(ParticleAffector* target) const {
  auto* t = static_cast<ParticleElasticityAffector*>(target);
  t->reverse_limit_ = reverse_limit_;
  t->distance_factor_ = distance_factor_;
  t->time_start_ = time_start_;
  t->reverse_factor_ = reverse_factor_;
  t->offset_radius_ = offset_radius_;
}

}  // namespace particle_system
