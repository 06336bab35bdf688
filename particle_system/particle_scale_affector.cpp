/*
 * Changes the width, height and depth of particles, either by adding a rate times the time step
 * or, in fixed mode, by writing the attribute's value as the size itself. A flag chooses between
 * one rate shared by the three dimensions and a separate rate per axis. The affector owns its
 * attributes: setting one replaces the old one, copying clones them, and the destructor deletes
 * them.
 */
#include "particle_system/particle_scale_affector.h"

#include <algorithm>
#include <cstring>

namespace particle_system {

using H = ParticleHelper;

namespace {
// The order must match rate_ and the dims array in EffectParticle, because one index is used for
// all three.
const char* const kAxisNames[3] = {"scale_x", "scale_y", "scale_z"};
}

ParticleScaleAffector::~ParticleScaleAffector() {
  for (auto* r : rate_) delete r;
  delete common_;
}

void ParticleScaleAffector::EffectParticle(Particle* p, float dt) {
  const float f = p->LifeFraction();
  // Growth stops where life ends: with 0.04 left, a step of 0.1 and a rate of 100 add 4, not 10.
  const float step = std::min(dt, p->time_to_live_);
  float* dims[3] = {&p->width_, &p->height_, &p->depth_};
  if (all_axes_) {
    // Evaluated once before the loop, so a random rate changes the three dimensions by the same
    // amount.
    const float rate = AttributeCalculate(common_, f, 64.0f);
    for (float* d : dims) *d = fixed_ ? rate : *d + rate * step;
  } else {
    for (int i = 0; i < 3; ++i) {
      // An unset axis keeps its size. That is not the same as a rate of 0, which in fixed mode
      // would set the size to 0.
      if (!rate_[i]) continue;
      const float rate = rate_[i]->GetValue(f);
      *dims[i] = fixed_ ? rate : *dims[i] + rate * step;
    }
  }
  // Shrinking stops at zero: a size of 3 with a rate of -50 over 0.1 gives -2, stored as 0.
  for (float* d : dims) *d = std::max(*d, 0.0f);
}

bool ParticleScaleAffector::SetDynAttrib(unsigned int h, DynamicAttribute* v) {
  for (int i = 0; i < 3; ++i) {
    if (h == KeywordHash(kAxisNames[i])) {
      ReplaceDynamic(rate_[i], v);
      return true;
    }
  }
  if (h == KeywordHash("scale_xyz")) {
    ReplaceDynamic(common_, v);
    return true;
  }
  return ParticleAffector::SetDynAttrib(h, v);
}

bool ParticleScaleAffector::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("is_all_scale")) {
    all_axes_ = H::ParseBool(text);
  } else if (h == KeywordHash("scale_fixed")) {
    fixed_ = H::ParseBool(text);
  } else if (h == KeywordHash("scale_x") || h == KeywordHash("scale_y") ||
             h == KeywordHash("scale_z") || h == KeywordHash("scale_xyz")) {
    return SetDynAttrib(h, ParseDynamicAttribute(text));
  } else {
    return false;
  }
  return true;
}

bool ParticleScaleAffector::GetTypeAttribute(const char* k, std::string* out) const {
  for (int i = 0; i < 3; ++i) {
    if (std::strcmp(k, kAxisNames[i]) == 0) {
      *out = rate_[i] ? GetDynamicAttribute(rate_[i], 0.0f) : std::string();
      // An unset axis also returns true, with empty text: the keyword is known even though it has
      // no value.
      return true;
    }
  }
  if (std::strcmp(k, "scale_xyz") == 0)
    *out = GetDynamicAttribute(common_, 64.0f);
  else if (std::strcmp(k, "is_all_scale") == 0)
    *out = H::ToString(all_axes_);
  else if (std::strcmp(k, "scale_fixed") == 0)
    *out = H::ToString(fixed_);
  else
    return false;
  return true;
}

void ParticleScaleAffector::SaveTypeScript(ScriptWriter& w) const {
  // An axis rate is written whenever it was set: a missing one means "leave the axis alone".
  for (int i = 0; i < 3; ++i) w.Dyn(kAxisNames[i], rate_[i], -1.0e30f);
  w.Dyn("scale_xyz", common_, 64.0f);
  w.Bool("is_all_scale", all_axes_, true);
  w.Bool("scale_fixed", fixed_, false);
}

std::vector<std::string> ParticleScaleAffector::TypeKeywords() const {
  return {"scale_x", "scale_y", "scale_z", "scale_xyz", "is_all_scale", "scale_fixed"};
}

void ParticleScaleAffector::CopyTypeAttributesTo(ParticleAffector* target) const {
  auto* t = static_cast<ParticleScaleAffector*>(target);
  for (int i = 0; i < 3; ++i) ReplaceDynamic(t->rate_[i], CloneDynamicAttribute(rate_[i]));
  ReplaceDynamic(t->common_, CloneDynamicAttribute(common_));
  t->all_axes_ = all_axes_;
  t->fixed_ = fixed_;
}

}  // namespace particle_system
