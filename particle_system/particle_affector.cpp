/*
 * Gives every affector type its shared frame gate and keyword handling. Each frame BeginFrame
 * advances the affector's own clock and decides whether it acts; ProcessParticles then hands every
 * fitting particle to the type's EffectParticle. Keyword calls try the common settings first and
 * pass the rest to the type hooks, and copying and saving finish in such a hook too, so a type
 * supplies only its own settings.
 */
#include "particle_system/particle_affector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "particle_system/my_particle_system.h"
#include "particle_system/particle_emitter.h"
#include "particle_system/particle_technique.h"

namespace particle_system {

using H = ParticleHelper;

ParticleAffector::ParticleAffector(ParticleTechnique* technique, const std::string& type_name)
    : type_name_(type_name), technique_(technique) {}

bool ParticleAffector::BeginFrame(float dt) {
  if (!technique_ || !enabled_) return false;
  MyParticleSystem* s = technique_->GetParentSystem();
  const float cycle = s ? s->GetCycleTotalTime() : 3.0f;
  // The clock runs on outside the window and while CanAct refuses, but stands still while the
  // affector is disabled, because that case has already returned.
  clock_ += dt;
  // Wraps by whole cycles and keeps the remainder: with a cycle of 3, a clock of 7.5 loses
  // floor(2.5) * 3 = 6 and becomes 1.5. The test avoids dividing by zero.
  if (cycle > 0.0f) clock_ -= std::floor(clock_ / cycle) * cycle;
  // The window bounds are fractions of the cycle, both ends included: 0.25 to 0.5 of a cycle of 3
  // acts from 0.75 to 1.5.
  if (clock_ < cycle * window_start_ || clock_ > cycle * window_end_) return false;
  if (!CanAct()) return false;
  PreAffector(dt);
  return true;
}

void ParticleAffector::ProcessParticles(float dt) {
  if (!BeginFrame(dt)) return;
  for (Particle* p : technique_->GetActiveParticles()) {
    if (Fits(p)) EffectParticle(p, dt);
  }
}

bool ParticleAffector::IsExcluded(const Particle* p) const {
  // Exclusion goes by emitter name, so a particle without an emitter cannot be excluded.
  if (!p->emitter_) return false;
  const std::string& n = p->emitter_->GetName();
  return std::find(excluded_.begin(), excluded_.end(), n) != excluded_.end();
}

bool ParticleAffector::IsFitParticle(const Particle* p) const { return enabled_ && Fits(p); }

void ParticleAffector::AddEmitterToExclude(const std::string& name) {
  if (std::find(excluded_.begin(), excluded_.end(), name) == excluded_.end())
    excluded_.push_back(name);
}

void ParticleAffector::RemoveEmitterToExclude(const std::string& name) {
  excluded_.erase(std::remove(excluded_.begin(), excluded_.end(), name), excluded_.end());
}

// The target keeps its own clock, technique and type name; its exclusion list is replaced, not
// merged.
void ParticleAffector::CopyAttributesTo(ParticleAffector* t) const {
  t->name_ = name_;
  t->excluded_ = excluded_;
  t->window_start_ = window_start_;
  t->window_end_ = window_end_;
  t->enabled_ = enabled_;
  CopyTypeAttributesTo(t);
}

bool ParticleAffector::SetAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("name")) {
    name_ = H::Truncate(text, 63);
  } else if (h == KeywordHash("affect_enable")) {
    enabled_ = H::ParseBool(text);
  } else if (h == KeywordHash("affect_start")) {
    // Each bound is clamped against the other's current value, so order matters: from the window 0
    // to 1, end 0.4 then start 0.6 stores 0.4 for both, while start 0.6 then end 0.4 stores 0.6
    // for both.
    window_start_ = std::min(std::max(H::ParseFloat(text), 0.0f), window_end_);
  } else if (h == KeywordHash("affect_end")) {
    window_end_ = std::min(std::max(H::ParseFloat(text), window_start_), 1.0f);
  } else if (h == KeywordHash("exclude_emitter")) {
    AddEmitterToExclude(H::Truncate(text, 63));
  } else if (h == KeywordHash("exclude_list")) {
    // A list replaces the earlier names, whereas "exclude_emitter" adds one to them.
    excluded_.clear();
    H::ForEachListItem(text,
                       [this](const char* item) { AddEmitterToExclude(H::Truncate(item, 63)); });
  } else {
    return SetTypeAttribute(h, text);
  }
  return true;
}

bool ParticleAffector::GetAttribute(const char* k, char* buffer, std::size_t capacity) const {
  std::string out;
  auto is = [k](const char* n) { return std::strcmp(k, n) == 0; };
  if (is("name"))
    out = name_;
  else if (is("type"))
    out = type_name_;
  else if (is("affect_enable"))
    out = H::ToString(enabled_);
  else if (is("affect_start"))
    out = H::ToString(window_start_);
  else if (is("affect_end"))
    out = H::ToString(window_end_);
  else if (is("exclude_list") || is("exclude_emitter")) {
    for (const auto& n : excluded_) out += n + "|";
  } else if (!GetTypeAttribute(k, &out)) {
    // An unknown keyword leaves the caller's buffer untouched.
    return false;
  }
  return H::WriteText(buffer, capacity, out);
}

std::vector<std::string> ParticleAffector::Keywords() const {
  std::vector<std::string> k = {"name", "affect_enable", "affect_start", "affect_end",
                                "exclude_list"};
  for (auto& t : TypeKeywords()) k.push_back(t);
  return k;
}

void ParticleAffector::SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* e) const {
  ScriptWriter w(doc, e);
  w.Text("name", name_);
  w.Float("affect_start", window_start_, 0.0f);
  w.Float("affect_end", window_end_, 1.0f);
  for (const auto& n : excluded_) w.Text("exclude_emitter", n);
  SaveTypeScript(w);
}

}  // namespace particle_system
