#include "particle_system/particle_colour_affector.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace particle_system {

using H = ParticleHelper;

ParticleColourAffector::~ParticleColourAffector() = default;

bool ParticleColourAffector::IsFitParticle(const Particle* p) const {
  return !entries_.empty() && ParticleAffector::IsFitParticle(p);
}

void ParticleColourAffector::EffectParticle(Particle* p, float) {
  const float f = p->LifeFraction();
  auto a = entries_.upper_bound(f);
  if (a != entries_.begin()) --a;  // last entry at or below f, or the first entry
  auto b = std::next(a);
  if (b == entries_.end()) {
    p->colour_ = a->second;
    return;
  }
  const float t = (f - a->first) / (b->first - a->first);
  const Color4F& ca = a->second;
  const Color4F& cb = b->second;
  p->colour_ = Color4F(ca.r + (cb.r - ca.r) * t, ca.g + (cb.g - ca.g) * t,
                       ca.b + (cb.b - ca.b) * t, ca.a + (cb.a - ca.a) * t);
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
  static_cast<ParticleColourAffector*>(target)->entries_ = entries_;
}

}  // namespace particle_system
