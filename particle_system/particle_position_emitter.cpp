/*
 * Places new particles at the emitter position plus an offset from a list. Script keywords fill
 * the list and choose between a random pick and taking turns; in turn mode next_ carries the place
 * in the list from one particle to the next.
 */
#include "particle_system/particle_position_emitter.h"

#include <cstring>

namespace particle_system {

using H = ParticleHelper;

void ParticlePositionEmitter::InitParticlePos(Particle* p) {
  const std::size_t n = positions_.size();
  if (n == 0) {
    p->position_ = emitter_position_;
    return;
  }
  std::size_t i;
  if (random_) {
    // With 4 entries a draw of 0.6 gives 2.4, so index 2. The clamp below keeps a product that
    // reaches n inside the list.
    i = static_cast<std::size_t>(H::UnitRandom() * static_cast<float>(n));
    if (i >= n) i = n - 1;
  } else {
    i = next_ < n ? next_ : 0;
    // Wraps after the last entry: three positions are used as 0, 1, 2, 0.
    next_ = i + 1 >= n ? 0 : i + 1;
  }
  p->position_ = emitter_position_ + positions_[i];
}

bool ParticlePositionEmitter::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("position")) {
    positions_.push_back(H::ParseVec3(text));
  } else if (h == KeywordHash("position_list")) {
    // A list replaces the earlier entries, while "position" appends one.
    positions_.clear();
    H::ForEachListItem(text,
                       [this](const char* item) { positions_.push_back(H::ParseVec3(item)); });
    next_ = 0;
  } else if (h == KeywordHash("pos_random")) {
    random_ = H::ParseBool(text);
  } else {
    return false;
  }
  return true;
}

bool ParticlePositionEmitter::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "position") == 0 || std::strcmp(k, "position_list") == 0) {
    out->clear();
    for (const auto& p : positions_) *out += H::ToString(p) + "|";
  } else if (std::strcmp(k, "pos_random") == 0) {
    *out = H::ToString(random_);
  } else {
    return false;
  }
  return true;
}

void ParticlePositionEmitter::SaveTypeScript(ScriptWriter& w) const {
  // Writes one "position" entry per offset, which loading appends again in the same order.
  for (const auto& p : positions_) w.Text("position", H::ToString(p));
  w.Bool("pos_random", random_, true);
}

std::vector<std::string> ParticlePositionEmitter::TypeKeywords() const {
  return {"position_list", "pos_random"};
}

void ParticlePositionEmitter::CopyTypeAttributesTo(ParticleEmitter* target) const {
  auto* t = static_cast<ParticlePositionEmitter*>(target);
  t->positions_ = positions_;
  t->random_ = random_;
  // The copy starts its turns at the first entry, wherever the source stands.
  t->next_ = 0;
}

}  // namespace particle_system
