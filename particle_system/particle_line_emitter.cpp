/*
 * Places particles along a line segment, either at random points or by moving a cursor one
 * increment per particle. SetLine keeps the end point, unit vector and cursor in step with the
 * start and line vector, and the stepping code relies on all of them. The keyword hooks serve the
 * base emitter's script functions.
 */
#include "particle_system/particle_line_emitter.h"

#include <cstring>

namespace particle_system {

using H = ParticleHelper;

// Every change of the line must go through here, as end_ and unit_ are derived; it also puts the
// cursor back at the start.
void ParticleLineEmitter::SetLine(const Vec3& start, const Vec3& vector) {
  start_ = start;
  line_ = vector;
  end_ = start + vector;
  unit_ = vector.getNormalized();
  current_ = start;
}

void ParticleLineEmitter::InitParticlePos(Particle* p) {
  if (random_) {
    p->position_ = emitter_position_ + start_ + line_ * H::UnitRandom();
    return;
  }
  // The cursor moves before it is used: with start 0, length 2 and increment 0.5, particles land
  // at 0.5, 1, 1.5, 2, then 0.5 again.
  current_ = current_ + unit_ * increment_;
  p->position_ = emitter_position_ + current_;
  const Vec3 past = current_ - end_;
  // The first test catches a cursor beyond the end, the second one that lies within 0.001 of it,
  // where rounding could hide the arrival.
  if (past.dot(unit_) > 0.0f || past.dot(past) <= 0.000001f) current_ = start_;
}

bool ParticleLineEmitter::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("start_point"))
    SetLine(H::ParseVec3(text), line_);
  else if (h == KeywordHash("line_direction"))
    SetLine(start_, H::ParseVec3(text));
  else if (h == KeywordHash("is_randomized"))
    random_ = H::ParseBool(text);
  else if (h == KeywordHash("increment"))
    increment_ = H::ParseFloat(text);
  else
    return false;
  return true;
}

bool ParticleLineEmitter::GetTypeAttribute(const char* k, std::string* out) const {
  if (std::strcmp(k, "start_point") == 0)
    *out = H::ToString(start_);
  else if (std::strcmp(k, "line_direction") == 0)
    *out = H::ToString(line_);
  else if (std::strcmp(k, "is_randomized") == 0)
    *out = H::ToString(random_);
  else if (std::strcmp(k, "increment") == 0)
    *out = H::ToString(increment_);
  else
    return false;
  return true;
}

void ParticleLineEmitter::SaveTypeScript(ScriptWriter& w) const {
  w.Text("start_point", H::ToString(start_));
  w.Text("line_direction", H::ToString(line_));
  w.Bool("is_randomized", random_, true);
  w.Float("increment", increment_, 0.5f);
}

std::vector<std::string> ParticleLineEmitter::TypeKeywords() const {
  return {"start_point", "line_direction", "is_randomized", "increment"};
}

// The cast needs a target of this same class. SetLine rebuilds the derived vectors, so the copy
// starts stepping from its start point.
void ParticleLineEmitter::CopyTypeAttributesTo(ParticleEmitter* target) const {
  auto* t = static_cast<ParticleLineEmitter*>(target);
  t->SetLine(start_, line_);
  t->random_ = random_;
  t->increment_ = increment_;
}

}  // namespace particle_system
