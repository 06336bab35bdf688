/*
 * Turns frame time into a number of particles and fills in the start state of each one.
 * GetEmissionCount advances the emitter's own clock and carries fractions of particles between
 * calls, while InitParticle runs the virtual Init steps on one particle. Those steps read the
 * dynamic attributes at SampleTime, which follows the parent system's elapsed time and not the
 * emitter's clock. The script side (SetAttribute, GetAttribute, SaveScript) handles the shared
 * keywords here and hands the others to the type hooks of the derived emitter.
 */
#include "particle_system/particle_emitter.h"

#include <tinyxml2.h>

#include <cmath>
#include <cstring>

#include "particle_system/my_particle_system.h"
#include "particle_system/particle_technique.h"

namespace particle_system {

namespace {
constexpr float kDefaultLiveTime = 3.0f;
constexpr float kDefaultAngle = 20.0f;
constexpr float kDefaultSize = 64.0f;
constexpr float kDefaultVelocity = 30.0f;
}  // namespace

// The emission window starts as the whole system cycle. It is read once here, so a later change of
// the system's cycle time does not move cycle_end_.
ParticleEmitter::ParticleEmitter(ParticleTechnique* technique, const std::string& type_name)
    : technique_(technique), type_name_(type_name) {
  kind_ = kEmitter;
  cycle_end_ = SystemCycle();
}

// The emitter owns its seven dynamic attributes; one that was never set is null, which delete
// accepts.
ParticleEmitter::~ParticleEmitter() {
  delete live_time_;
  delete angle_;
  delete width_dyn_;
  delete height_dyn_;
  delete depth_dyn_;
  delete all_size_;
  delete velocity_dyn_;
}

// Falls back to 3 seconds, the same as the initializer of cycle_end_, while there is no technique
// or parent system.
float ParticleEmitter::SystemCycle() const {
  MyParticleSystem* s = technique_ ? technique_->GetParentSystem() : nullptr;
  return s ? s->GetCycleTotalTime() : 3.0f;
}

float ParticleEmitter::SampleTime() const {
  MyParticleSystem* s = technique_ ? technique_->GetParentSystem() : nullptr;
  if (!s) return 0.0f;
  const float cycle = s->GetCycleTotalTime();
  // Guards the division below: a zero, tiny or negative cycle reads every attribute at its start.
  if (cycle < 0.00001f) return 0.0f;
  const float r = s->GetElapsedTime() / cycle;
  // Keeps only the fraction, so the value repeats each cycle: 7.5 s elapsed in a 3 s cycle gives
  // 2.5, read at 0.5.
  return r - std::floor(r);
}

// The perpendicular must be renewed with the direction, since InitParticleDirection tilts
// particles about it. Setting direction_ alone would leave a tilt axis that is no longer at right
// angles.
void ParticleEmitter::SetParticleDirection(const Vec3& v) {
  direction_ = v.getNormalized();
  perpendicular_ = ParticleHelper::Perpendicular(direction_);
}

// Accepts the bounds in either order: (5, 2) gives the window 2 to 5.
void ParticleEmitter::SetCycleTime(float a, float b) {
  cycle_start_ = std::min(a, b);
  cycle_end_ = std::max(a, b);
}

// Restarts emission from clock zero. This is also what lets a burst, or an emitter that has
// stopped after one cycle, emit again.
void ParticleEmitter::ResetData() {
  enabled_ = true;
  last_count_ = 0;
  remainder_ = 0.0f;
  clock_ = 0.0f;
}

float ParticleEmitter::GenerateAngle() {
  return AttributeCalculate(angle_, SampleTime(), kDefaultAngle);
}

std::uint32_t ParticleEmitter::GetEmissionCount(float dt) {
  // Cleared before the early returns, so GetLastEmissionCount reports 0 for a call that emitted
  // nothing.
  last_count_ = 0;
  if (!enabled_) return 0;
  const float cycle = SystemCycle();
  float reduced = dt;
  // A long frame counts only for its part beyond whole cycles: dt 7 with a cycle of 3 becomes 7 -
  // 2 * 3 = 1. Without a positive cycle dt is used as it is.
  if (cycle > 0.0f) reduced = dt - std::floor(dt / cycle) * cycle;
  clock_ += reduced;
  // A burst gives its whole count once, when the clock reaches the window start, then disables the
  // emitter. Here emission_rate_ is a number of particles, not a rate per second. The branch comes
  // before the cycle test, so a burst also works with a zero-length cycle.
  if (burst_) {
    if (clock_ >= cycle_start_) {
      last_count_ = ParticleHelper::WholeCount16(emission_rate_);
      enabled_ = false;
    }
    return last_count_;
  }
  if (cycle < 0.00001f) return 0;
  // Time outside the window adds nothing, but the remainder survives until the window opens again.
  // With rate 10 and frames of 0.25 s, the sum 2.5 emits 2 and keeps 0.5; the next sum is 3.0 and
  // emits 3.
  if (cycle_start_ <= clock_ && clock_ <= cycle_end_) {
    const double acc = static_cast<double>(remainder_) +
                       static_cast<double>(reduced) * static_cast<double>(emission_rate_);
    last_count_ = ParticleHelper::WholeCount16(acc);
    // The remainder keeps everything the 16-bit count could not hold.
    remainder_ = static_cast<float>(acc - static_cast<double>(last_count_));
  }
  // Tested after counting, so particles due in this call are still returned when the cycle ends. A
  // cyclic emitter restarts at exactly 0 and drops the overshoot; the other kind stops.
  if (clock_ > cycle) {
    if (cyclic_) {
      clock_ = 0.0f;
    } else {
      enabled_ = false;
    }
  }
  return last_count_;
}

// Order matters for two steps: InitParticleDirection stores a plain direction in velocity_, and
// InitParticleVelocity then scales it by the speed. Swapped, the direction would overwrite the
// speed.
void ParticleEmitter::InitParticle(Particle* p) {
  p->emitter_ = this;
  p->live_forever_ = emitter_live_forever_;
  p->tex_rect_[0] = p->tex_rect_[1] = 0.0f;
  p->tex_rect_[2] = p->tex_rect_[3] = 1.0f;
  p->render_slot_ = -1;
  InitParticlePos(p);
  InitParticleDirection(p);
  InitParticleVelocity(p);
  InitParticleColor(p);
  InitParticleLiveTime(p);
  InitParticleDimensions(p);
}

void ParticleEmitter::InitParticlePos(Particle* p) { p->position_ = emitter_position_; }

void ParticleEmitter::InitParticleDirection(Particle* p) {
  const float angle = GenerateAngle() * ParticleHelper::UnitRandom();
  p->velocity_ =
      angle == 0.0f ? direction_ : ParticleHelper::RandomDeviant(angle, perpendicular_, direction_);
}

// Expects the direction already in velocity_. The system's speed scale multiplies the attribute
// value, so 30 with a scale of 2 gives 60; without a system the scale is 1.
void ParticleEmitter::InitParticleVelocity(Particle* p) {
  MyParticleSystem* s = technique_ ? technique_->GetParentSystem() : nullptr;
  const float speed = AttributeCalculate(velocity_dyn_, SampleTime(), kDefaultVelocity) *
                      (s ? s->GetSpeedScale() : 1.0f);
  p->velocity_ = p->velocity_ * speed;
}

// Each channel takes its own random draw, so colours spread through the whole range between the
// two ends instead of lying on one blend line. Equal colours skip the draws and leave the shared
// random sequence untouched.
void ParticleEmitter::InitParticleColor(Particle* p) {
  if (start_colour_ != end_colour_) {
    const Color4F& a = start_colour_;
    const Color4F& b = end_colour_;
    p->colour_.r = a.r + ParticleHelper::UnitRandom() * (b.r - a.r);
    p->colour_.g = a.g + ParticleHelper::UnitRandom() * (b.g - a.g);
    p->colour_.b = a.b + ParticleHelper::UnitRandom() * (b.b - a.b);
    p->colour_.a = a.a + ParticleHelper::UnitRandom() * (b.a - a.a);
  } else {
    p->colour_ = start_colour_;
  }
}

void ParticleEmitter::InitParticleLiveTime(Particle* p) {
  const float life = AttributeCalculate(live_time_, SampleTime(), kDefaultLiveTime);
  p->time_to_live_ = p->total_life_ = life;
}

void ParticleEmitter::InitParticleDimensions(Particle* p) {
  const float t = SampleTime();
  if (use_all_size_) {
    // One calculation serves all three dimensions, so they stay equal; the other branch evaluates
    // each attribute on its own, at the same sample time.
    p->width_ = p->height_ = p->depth_ = AttributeCalculate(all_size_, t, kDefaultSize);
  } else {
    p->width_ = AttributeCalculate(width_dyn_, t, kDefaultSize);
    p->height_ = AttributeCalculate(height_dyn_, t, kDefaultSize);
    p->depth_ = AttributeCalculate(depth_dyn_, t, kDefaultSize);
  }
}

// Copies settings, not the running state: remainder and clock restart at zero, and the target
// keeps its own technique. enabled_ is copied too, so the copy of a stopped emitter starts out
// stopped.
void ParticleEmitter::CopyAttributesTo(ParticleEmitter* t) const {
  Particle::CopyAttributesTo(t);
  t->enabled_ = enabled_;
  t->type_name_ = type_name_;
  t->name_ = name_;
  t->direction_ = direction_;
  t->perpendicular_ = perpendicular_;
  t->emitter_position_ = emitter_position_;
  t->emission_rate_ = emission_rate_;
  t->cycle_start_ = cycle_start_;
  t->cycle_end_ = cycle_end_;
  t->start_colour_ = start_colour_;
  t->end_colour_ = end_colour_;
  t->cyclic_ = cyclic_;
  t->emitted_name_ = emitted_name_;
  t->is_emitted_ = is_emitted_;
  t->use_all_size_ = use_all_size_;
  t->burst_ = burst_;
  t->emitter_live_forever_ = emitter_live_forever_;
  // Cloned because each emitter deletes its own attributes; sharing the pointers would free them
  // twice.
  t->SetDynLiveTime(CloneDynamicAttribute(live_time_));
  t->SetDynAngle(CloneDynamicAttribute(angle_));
  t->SetDynWidth(CloneDynamicAttribute(width_dyn_));
  t->SetDynHeight(CloneDynamicAttribute(height_dyn_));
  t->SetDynDepth(CloneDynamicAttribute(depth_dyn_));
  t->SetDynSize(CloneDynamicAttribute(all_size_));
  t->SetDynVelocity(CloneDynamicAttribute(velocity_dyn_));
  t->remainder_ = 0.0f;
  t->clock_ = 0.0f;
  // Derived emitters may cast the target to their own class here, as the line emitter does, so
  // source and target must be of the same type.
  CopyTypeAttributesTo(t);
}

// Matches keywords by hash and returns false only if neither this chain nor the type hook knows
// the keyword. Missing numbers take the presets given here, so a direction of "0 1" becomes (0, 1,
// 0).
bool ParticleEmitter::SetAttribute(unsigned int h, const char* text) {
  using H = ParticleHelper;
  if (h == KeywordHash("name")) {
    name_ = H::Truncate(text, 63);
  } else if (h == KeywordHash("position")) {
    if (SetTypeAttribute(h, text)) return true;  // the position emitter appends instead
    emitter_position_ = H::ParseVec3(text, Vec3(1, 0, 0));
  } else if (h == KeywordHash("direction")) {
    SetParticleDirection(H::ParseVec3(text, Vec3(1, 0, 0)));
  } else if (h == KeywordHash("cycle_time")) {
    Vec2 w = H::ParseVec2(text, Vec2(0, 1));
    SetCycleTime(w.x, w.y);
  } else if (h == KeywordHash("emission_rate")) {
    emission_rate_ = H::ParseFloat(text);
  } else if (h == KeywordHash("force_emit")) {
    burst_ = H::ParseBool(text);
  } else if (h == KeywordHash("is_cycle")) {
    cyclic_ = H::ParseBool(text);
    // Switching cycling on also revives an emitter that had already stopped at the end of its
    // cycle.
    if (cyclic_) enabled_ = true;
  } else if (h == KeywordHash("live_forever")) {
    emitter_live_forever_ = H::ParseBool(text);
  } else if (h == KeywordHash("emitted_name")) {
    emitted_name_ = H::Truncate(text, 63);
  } else if (h == KeywordHash("start_color")) {
    // The current colour is the preset, so components missing from the text keep their present
    // values.
    start_colour_ = H::ParseColor(text, start_colour_);
  } else if (h == KeywordHash("end_color")) {
    end_colour_ = H::ParseColor(text, end_colour_);
  } else if (h == KeywordHash("emitter_color")) {
    start_colour_ = H::ParseColor(text, start_colour_);
    end_colour_ = start_colour_;
  } else if (h == KeywordHash("use_all_size")) {
    use_all_size_ = H::ParseBool(text);
  } else if (h == KeywordHash("emitter_start_time")) {
    cycle_start_ = H::ParseFloat(text);
  } else if (h == KeywordHash("emitter_end_time")) {
    cycle_end_ = H::ParseFloat(text);
  } else if (h == KeywordHash("live_time") || h == KeywordHash("angle") ||
             h == KeywordHash("velocity") || h == KeywordHash("all_xyz") ||
             h == KeywordHash("width") || h == KeywordHash("height") || h == KeywordHash("depth")) {
    // Ownership of the parsed attribute passes to SetDynAttrib.
    return SetDynAttrib(h, ParseDynamicAttribute(text));
  } else {
    return SetTypeAttribute(h, text);
  }
  return true;
}

// Takes ownership of v in every case: a known keyword stores it, an unknown one deletes it, so the
// caller must not use or free it after a false return.
bool ParticleEmitter::SetDynAttrib(unsigned int h, DynamicAttribute* v) {
  if (h == KeywordHash("height")) {
    SetDynHeight(v);
  } else if (h == KeywordHash("all_xyz")) {
    SetDynSize(v);
  } else if (h == KeywordHash("live_time")) {
    SetDynLiveTime(v);
  } else if (h == KeywordHash("velocity")) {
    SetDynVelocity(v);
  } else if (h == KeywordHash("width")) {
    SetDynWidth(v);
  } else if (h == KeywordHash("angle")) {
    SetDynAngle(v);
  } else if (h == KeywordHash("depth")) {
    SetDynDepth(v);
  } else {
    delete v;
    return false;
  }
  return true;
}

// Compares names with strcmp, so k must not be null and case counts. On an unknown keyword it
// returns false and leaves the buffer untouched.
bool ParticleEmitter::GetAttribute(const char* k, char* buffer, std::size_t capacity) const {
  using H = ParticleHelper;
  std::string out;
  auto is = [k](const char* name) { return std::strcmp(k, name) == 0; };
  // For "position" the type hook is asked first and the plain position is the fallback. The later
  // empty "position" branch keeps the hook's answer, which would otherwise run on to the final
  // hook call.
  if (is("name"))
    out = name_;
  else if (is("position") && !GetTypeAttribute(k, &out))
    out = H::ToString(emitter_position_);
  else if (is("position")) {
  } else if (is("direction"))
    out = H::ToString(direction_);
  else if (is("cycle_time"))
    out = H::ToString(Vec2(cycle_start_, cycle_end_));
  else if (is("emission_rate"))
    out = H::ToString(emission_rate_);
  else if (is("force_emit"))
    out = H::ToString(burst_);
  else if (is("is_cycle"))
    out = H::ToString(cyclic_);
  else if (is("live_forever"))
    out = H::ToString(emitter_live_forever_);
  else if (is("emitted_name"))
    out = emitted_name_;
  else if (is("start_color") || is("emitter_color"))
    out = H::ToString(start_colour_);
  else if (is("end_color"))
    out = H::ToString(end_colour_);
  else if (is("live_time"))
    out = GetDynamicAttribute(live_time_, kDefaultLiveTime);
  else if (is("angle"))
    out = GetDynamicAttribute(angle_, kDefaultAngle);
  else if (is("velocity"))
    out = GetDynamicAttribute(velocity_dyn_, kDefaultVelocity);
  else if (is("use_all_size"))
    out = H::ToString(use_all_size_);
  else if (is("all_xyz"))
    out = GetDynamicAttribute(all_size_, kDefaultSize);
  else if (is("width"))
    out = GetDynamicAttribute(width_dyn_, kDefaultSize);
  else if (is("height"))
    out = GetDynamicAttribute(height_dyn_, kDefaultSize);
  else if (is("depth"))
    out = GetDynamicAttribute(depth_dyn_, kDefaultSize);
  else if (is("emitter_start_time"))
    out = H::ToString(cycle_start_);
  else if (is("emitter_end_time"))
    out = H::ToString(cycle_end_);
  else if (!GetTypeAttribute(k, &out))
    return false;
  return H::WriteText(buffer, capacity, out);
}

// Lists shared keywords before those of the type. The aliases emitter_color, emitter_start_time
// and emitter_end_time are accepted but left out, as start_color, end_color and cycle_time cover
// the same fields.
std::vector<std::string> ParticleEmitter::Keywords() const {
  std::vector<std::string> k = {"name",          "position",    "direction",    "cycle_time",
                                "emission_rate", "force_emit",  "is_cycle",     "live_forever",
                                "emitted_name",  "start_color", "end_color",    "live_time",
                                "angle",         "velocity",    "use_all_size", "all_xyz",
                                "width",         "height",      "depth"};
  for (auto& t : TypeKeywords()) k.push_back(t);
  return k;
}

void ParticleEmitter::SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* e) const {
  ScriptWriter w(doc, e);
  w.Text("name", name_);
  if (type_name_ != "Position") w.Vector3("position", emitter_position_, Vec3());
  w.Vector3("direction", direction_, Vec3(1, 0, 0));
  // The window is written only if it differs from 0 to the system cycle, which the constructor
  // sets anyway.
  if (!ParticleHelper::IsEqual(cycle_start_, 0.0f) ||
      !ParticleHelper::IsEqual(cycle_end_, SystemCycle()))
    w.Text("cycle_time", ParticleHelper::ToString(Vec2(cycle_start_, cycle_end_)));
  w.Float("emission_rate", emission_rate_, 10.0f);
  w.Bool("force_emit", burst_, false);
  w.Bool("is_cycle", cyclic_, true);
  w.Bool("live_forever", emitter_live_forever_, false);
  if (!emitted_name_.empty()) w.Text("emitted_name", emitted_name_);
  w.Color("start_color", start_colour_, Color4F());
  w.Color("end_color", end_colour_, Color4F());
  w.Dyn("live_time", live_time_, kDefaultLiveTime);
  w.Dyn("angle", angle_, kDefaultAngle);
  w.Dyn("velocity", velocity_dyn_, kDefaultVelocity);
  w.Bool("use_all_size", use_all_size_, false);
  // Writes only the size attributes that InitParticleDimensions would use in the current mode.
  if (use_all_size_) {
    w.Dyn("all_xyz", all_size_, kDefaultSize);
  } else {
    w.Dyn("width", width_dyn_, kDefaultSize);
    w.Dyn("height", height_dyn_, kDefaultSize);
    w.Dyn("depth", depth_dyn_, kDefaultSize);
  }
  SaveTypeScript(w);
}

}  // namespace particle_system
