/*
 * Places new particles on an ellipse around the emitter, drawing the angle at random or advancing
 * it by a fixed step. The point is first built in a local plane chosen by axis_type_, then turned
 * by orientation_, which SetNormal derives from the normal. InitParticlePos leaves the unturned
 * point in last_local_, and InitParticleDirection reads it back, so the position has to be set
 * before the direction of the same particle.
 */
#include "particle_system/particle_circle_emitter.h"

#include <cmath>
#include <cstring>

namespace particle_system {

using H = ParticleHelper;

void ParticleCircleEmitter::InitParticlePos(Particle* p) {
  if (random_) {
    angle_ = 360.0f * H::UnitRandom();
  } else {
    // The step is added before the angle is used, so a start angle of 0 with step 10 puts the
    // first particle at 10 degrees. An angle of 355 then goes to 365 and wraps to 5.
    angle_ += step_;
    if (angle_ > 360.0f) angle_ -= 360.0f;
  }
  const float rad = angle_ * 0.017453f;
  const float a = std::cos(rad) * x_radius_;
  const float b = std::sin(rad) * z_radius_;
  // Type 2 lays the ellipse in the XY plane, 1 in XZ and any other value in YZ. Only type 1 is
  // perpendicular to (0, 1, 0), the vector that orientation_ turns onto the normal.
  if (axis_type_ == 2)
    last_local_ = Vec3(a, b, 0);
  else if (axis_type_ == 1)
    last_local_ = Vec3(a, 0, b);
  else
    last_local_ = Vec3(0, a, b);
  p->position_ = emitter_position_ + orientation_.rotate(last_local_);
}

void ParticleCircleEmitter::InitParticleDirection(Particle* p) {
  if (!auto_dir_) {
    ParticleEmitter::InitParticleDirection(p);
    return;
  }
  // The heading runs from the centre through the start point and has unit length; on an ellipse
  // with unequal radii it is not the perpendicular to the curve.
  p->velocity_ = orientation_.rotate(last_local_.getNormalized());
}

void ParticleCircleEmitter::SetNormal(const Vec3& n) {
  normal_ = n;
  // Shortest rotation from (0, 1, 0) to the normal; (1, 0, 0) turns opposite vectors.
  const Vec3 from(0, 1, 0);
  const Vec3 to = n.getNormalized();
  const float d = from.dot(to);
  // Near 1 and -1 the cross product below shrinks to zero and gives no usable axis, so both ends
  // are handled apart. A normal of (1, 0, 0) has d = 0 and takes the last branch: a quarter turn
  // about (0, 0, -1).
  if (d >= 1.0f - 1e-6f) {
    orientation_ = engine::Quaternion();
  } else if (d <= -1.0f + 1e-6f) {
    orientation_ = engine::Quaternion::fromAxisAngle(Vec3(1, 0, 0), 3.14159265f);
  } else {
    orientation_ = engine::Quaternion::fromAxisAngle(from.cross(to), std::acos(d));
  }
}

bool ParticleCircleEmitter::SetTypeAttribute(unsigned int h, const char* text) {
  if (h == KeywordHash("circle_radius"))
    x_radius_ = z_radius_ = H::ParseFloat(text);
  else if (h == KeywordHash("circle_x_radius"))
    x_radius_ = H::ParseFloat(text);
  else if (h == KeywordHash("circle_z_radius"))
    z_radius_ = H::ParseFloat(text);
  else if (h == KeywordHash("circle_step"))
    step_ = H::ParseFloat(text);
  else if (h == KeywordHash("circle_angle"))
    angle_ = H::ParseFloat(text);
  else if (h == KeywordHash("circle_random"))
    random_ = H::ParseBool(text);
  else if (h == KeywordHash("circle_normal"))
    SetNormal(H::ParseVec3(text));
  else if (h == KeywordHash("circle_auto_dir"))
    auto_dir_ = H::ParseBool(text);
  else if (h == KeywordHash("axis_type"))
    axis_type_ = H::ParseInt(text);
  else
    return false;
  return true;
}

bool ParticleCircleEmitter::GetTypeAttribute(const char* k, std::string* out) const {
  auto is = [k](const char* n) { return std::strcmp(k, n) == 0; };
  // circle_radius sets both radii but reads back only the x radius.
  if (is("circle_radius") || is("circle_x_radius"))
    *out = H::ToString(x_radius_);
  else if (is("circle_z_radius"))
    *out = H::ToString(z_radius_);
  else if (is("circle_step"))
    *out = H::ToString(step_);
  else if (is("circle_angle"))
    *out = H::ToString(angle_);
  else if (is("circle_random"))
    *out = H::ToString(random_);
  else if (is("circle_normal"))
    *out = H::ToString(normal_);
  else if (is("circle_auto_dir"))
    *out = H::ToString(auto_dir_);
  else if (is("axis_type"))
    *out = H::ToString(axis_type_);
  else
    return false;
  return true;
}

void ParticleCircleEmitter::SaveTypeScript(ScriptWriter& w) const {
  // The defaults given here have to stay equal to the member initialisers in the header, or a
  // value left out as default would load as something else.
  w.Float("circle_x_radius", x_radius_, 32.0f);
  w.Float("circle_z_radius", z_radius_, 32.0f);
  w.Float("circle_step", step_, 10.0f);
  w.Float("circle_angle", angle_, 0.0f);
  w.Bool("circle_random", random_, true);
  w.Vector3("circle_normal", normal_, Vec3(0, 1, 0));
  w.Bool("circle_auto_dir", auto_dir_, false);
  w.Int("axis_type", axis_type_, 2);
}

std::vector<std::string> ParticleCircleEmitter::TypeKeywords() const {
  return {"circle_x_radius", "circle_z_radius", "circle_step",     "circle_angle",
          "circle_random",   "circle_normal",   "circle_auto_dir", "axis_type"};
}

void ParticleCircleEmitter::CopyTypeAttributesTo(ParticleEmitter* target) const {
  auto* t = static_cast<ParticleCircleEmitter*>(target);
  t->random_ = random_;
  t->step_ = step_;
  // The angle is running state, so the copy goes on from where the source stands now. last_local_
  // is not copied because the next InitParticlePos overwrites it.
  t->angle_ = angle_;
  t->normal_ = normal_;
  t->x_radius_ = x_radius_;
  t->z_radius_ = z_radius_;
  t->orientation_ = orientation_;
  t->auto_dir_ = auto_dir_;
  t->axis_type_ = axis_type_;
}

}  // namespace particle_system
