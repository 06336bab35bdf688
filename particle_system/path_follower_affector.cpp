/*
 * Pins particles to a spline by assigning their position from their life fraction, which overrides
 * earlier position changes while leaving velocity alone.
 */
#include "particle_system/path_follower_affector.h"

#include <algorithm>
#include <cstring>

namespace particle_system {

using H = ParticleHelper;

PathFollowerAffector::~PathFollowerAffector() = default;

void PathFollowerAffector::EffectParticle(Particle* p, float) {
  if (path_.GetNumPoints() == 0) return;
  // A fraction slightly over 1, such as 1.02, is held at the end of the path.
  p->position_ = path_.Interpolate(std::min(p->LifeFraction(), 1.0f));
}

bool PathFollowerAffector::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("pf_pos")) {
    // Appends one point, whereas "pf_pos_list" clears the path first.
    path_.AddPoint(H::ParseVec3(text));
  } else if (h == KeywordHash("pf_pos_list")) {
    path_.Clear();
    H::ForEachListItem(text, [this](const char* item) { path_.AddPoint(H::ParseVec3(item)); });
  } else {
    return false;
  }
  return true;
}

bool PathFollowerAffector::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "pf_pos_list") != 0 && std::strcmp(k, "pf_pos") != 0) return false;
  out->clear();
  // Both keywords return the whole path, with a "|" after the last point too.
  for (const auto& p : path_.Points()) *out += H::ToString(p) + "|";
  return true;
}

void PathFollowerAffector::SaveTypeScript(ScriptWriter& w) const {
  // One entry per point in path order, since reading "pf_pos" back appends.
  for (const auto& p : path_.Points()) w.Text("pf_pos", H::ToString(p));
}

std::vector<std::string> PathFollowerAffector::TypeKeywords() const { return {"pf_pos_list"}; }

void PathFollowerAffector::CopyTypeAttributesTo(ParticleAffector* target) const {
  static_cast<PathFollowerAffector*>(target)->path_ = path_;
}

}  // namespace particle_system
