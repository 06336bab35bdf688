#include "particle_system/particle_colour_affector.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace particle_system {

using H = ParticleHelper;

ParticleColourAffector::~ParticleColourAffector() = default;

bool ParticleColourAffector::IsFitParticle(const Particle* p) const {
  return !entries_.empty() && ParticleAffector::IsFitParticle(p);
}

void ParticleColourAffector::RebuildTable() {
  fractions_.clear();
  colours_.clear();
  for (const auto& e : entries_) {
    fractions_.push_back(e.first);
    colours_.push_back(e.second);
  }
}

void ParticleColourAffector::EffectParticle(Particle* p, float) {
  const float f = p->LifeFraction();
  const std::size_t n = fractions_.size();
  // A: the last entry at or below f, or the first entry when f is below all of them. Tables
  // hold a handful of entries, so a forward scan beats a binary search; `!(f < x)` steps the
  // way upper_bound would, a NaN fraction included (it ends on the last entry).
  std::size_t a = 0;
  while (a + 1 < n && !(f < fractions_[a + 1])) ++a;
  if (a + 1 >= n) {
    p->colour_ = colours_[a];
    return;
  }
  const float t = (f - fractions_[a]) / (fractions_[a + 1] - fractions_[a]);
  const Color4F& ca = colours_[a];
  const Color4F& cb = colours_[a + 1];
  p->colour_ = Color4F(ca.r + (cb.r - ca.r) * t, ca.g + (cb.g - ca.g) * t, ca.b + (cb.b - ca.b) * t,
                       ca.a + (cb.a - ca.a) * t);
}

namespace {
// "T r g b a": the fraction, a space, then the colour.
void AddEntry(std::map<float, Color4F>& entries, const char* text) {
  char* rest = nullptr;
  const float t = std::strtof(text, &rest);
  entries[t] = H::ParseColor(rest, Color4F(0, 0, 0, 0));
}
}  // namespace

bool ParticleColourAffector::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("time_colour")) {
    AddEntry(entries_, text);
  } else if (h == KeywordHash("time_colour_list")) {
    entries_.clear();
    H::ForEachListItem(text, [this](const char* item) { AddEntry(entries_, item); });
  } else {
    return false;
  }
  RebuildTable();
  return true;
}

bool ParticleColourAffector::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "time_colour_list") != 0 && std::strcmp(k, "time_colour") != 0) return false;
  out->clear();
  for (const auto& e : entries_) *out += H::ToString(e.first) + " " + H::ToString(e.second) + "|";
  return true;
}

void ParticleColourAffector::SaveTypeScript(ScriptWriter& w) const {
  for (const auto& e : entries_)
    w.Text("time_colour", H::ToString(e.first) + " " + H::ToString(e.second));
}

std::vector<std::string> ParticleColourAffector::TypeKeywords() const {
  return {"time_colour_list"};
}

void ParticleColourAffector::CopyTypeAttributesTo(ParticleAffector* target) const {
  auto* t = static_cast<ParticleColourAffector*>(target);
  t->entries_ = entries_;
  t->RebuildTable();
}

}  // namespace particle_system
