// Affectors: each type's effect on a particle, the window within the cycle and exclusion.
#include "particle_system/particle_affector.h"

#include <gtest/gtest.h>

#include "particle_system/particle_emitter.h"
#include "tests/particle_system/particle_fixture.h"

namespace particle_system {
namespace {

// Builds affectors from script text and checks what they do to a particle. Most tests skip the
// emission loop: Make gives an affector out of a live system, Aged gives a bare particle, and the
// test calls EffectParticle with a time step of its own. The suction and window tests run a whole
// system instead, because expiry, cycle time and the emitter's name come into play there.
class ParticleAffectorTest : public ParticleFixture {
 protected:
  // The only affector of a live technique configured by `body`.
  ParticleAffector* Make(const std::string& type, const std::string& body,
                         const std::string& system = "") {
    // The system owns the technique and its affector, so the returned pointer is borrowed and must
    // not be deleted by a test.
    MyParticleSystem* s =
        LiveTechnique("<Affector type=\"" + type + "\">" + body + "</Affector>", system);
    return s->GetTechnique(0)->GetAffector(0);
  }
  // The age is total minus left, and affectors that work by life fraction see it divided by total:
  // Aged(2, 1) is a particle at 0.5 of its life.
  static Particle Aged(float total, float left) {
    Particle p;
    p.total_life_ = total;
    p.time_to_live_ = left;
    return p;
  }
};

TEST_F(ParticleAffectorTest, ColourInterpolatesBetweenEntriesByLifeFraction) {
  // Each entry is a time followed by r g b a, so this runs from red at 0 to blue at 1. Half way,
  // red and blue are both 0.5.
  ParticleAffector* a = Make("Colour", "<time_colour_list>0 1 0 0 1|1 0 0 1 1</time_colour_list>");
  Particle p = Aged(2, 1);
  ASSERT_TRUE(a->IsFitParticle(&p));
  a->EffectParticle(&p, 0.1f);
  EXPECT_FLOAT_EQ(p.colour_.r, 0.5f);
  EXPECT_FLOAT_EQ(p.colour_.b, 0.5f);
  // Life fraction 0.99995, just short of the last entry, so blue is near 1 and needs a tolerance.
  Particle late = Aged(2, 0.0001f);
  a->EffectParticle(&late, 0.1f);
  EXPECT_NEAR(late.colour_.b, 1.0f, 1e-3);
  // With no entries there is nothing to interpolate, and the affector turns the particle down
  // before EffectParticle would be called.
  ParticleAffector* none = Make("Colour", "");
  EXPECT_FALSE(none->IsFitParticle(&p));
}

TEST_F(ParticleAffectorTest, RotationWrapsOnceAboveThreeSixty) {
  ParticleAffector* a = Make("Rotation",
                             "<rot_speed>fixed:90</rot_speed>"
                             "<rot_start_angle>fixed:300</rot_start_angle>");
  Particle p = Aged(10, 10);
  // InitParticle sets the start angle and must come first, as EffectParticle adds to the rotation
  // already there.
  a->InitParticle(&p);
  EXPECT_FLOAT_EQ(p.rotation_, 300.0f);
  // Each step adds 9 degrees: the seventh reaches 363 and wraps to 3, and the last three bring it
  // to 30.
  for (int i = 0; i < 10; ++i) a->EffectParticle(&p, 0.1f);
  EXPECT_NEAR(p.rotation_, 30.0f, 1e-3);
}

TEST_F(ParticleAffectorTest, ScaleFixedAndGrowingPerAxis) {
  Particle p = Aged(10, 10);
  // A fixed scale sets the size outright, whatever the time step; as a rate, 10 over 0.1 s would
  // add just 1.
  Make("Scale", "<scale_fixed>true</scale_fixed><scale_xyz>fixed:10</scale_xyz>")
      ->EffectParticle(&p, 0.1f);
  EXPECT_FLOAT_EQ(p.width_, 10.0f);
  EXPECT_FLOAT_EQ(p.depth_, 10.0f);
  // Without scale_fixed the value is a rate per second: -200 over 0.1 s is a change of -20, which
  // takes a height of 10 below zero.
  Make("Scale", "<is_all_scale>false</is_all_scale><scale_y>fixed:-200</scale_y>")
      ->EffectParticle(&p, 0.1f);
  EXPECT_FLOAT_EQ(p.width_, 10.0f);  // an axis without a rate is left alone
  EXPECT_FLOAT_EQ(p.height_, 0.0f);  // negative sizes become 0
}

TEST_F(ParticleAffectorTest, TextureAnimatorPlaysOnceAndHoldsTheLastFrame) {
  // Four cells, each 0.5 by 0.5 of the texture, shown for 0.5 s and counted along a row before
  // going down.
  ParticleAffector* a = Make("TextureAnimator",
                             "<row_num>2</row_num><col_num>2</col_num><time_step>0.5</time_step>"
                             "<amin_type>1</amin_type>");
  struct Case {
    float age;
    float u0, v0;
  } cases[] = {
      {0.1f, 0, 0}, {0.6f, 0.5f, 0}, {1.1f, 0, 0.5f}, {1.6f, 0.5f, 0.5f}, {5.0f, 0.5f, 0.5f}};
  for (const auto& c : cases) {
    // The frame follows from the age, not from the 0.016 step: 1.1 / 0.5 gives frame 2, the left
    // cell of the second row. Age 5.0 would be frame 10 and is held at 3. The ages keep clear of
    // the frame boundaries, so rounding can't pick a neighbour.
    Particle p = Aged(10, 10 - c.age);
    a->InitParticle(&p);
    a->EffectParticle(&p, 0.016f);
    EXPECT_FLOAT_EQ(p.tex_rect_[0], c.u0) << c.age;
    EXPECT_FLOAT_EQ(p.tex_rect_[1], c.v0) << c.age;
    EXPECT_FLOAT_EQ(p.tex_rect_[2], c.u0 + 0.5f) << c.age;
  }
}

TEST_F(ParticleAffectorTest, SuctionExpiresParticlesNearTheCentreUnlessKept) {
  MyParticleSystem* s = LiveTechnique(
      "<Emitter type=\"Point\"><velocity>fixed:0</velocity><live_time>fixed:10</live_time>"
      "<force_emit>true</force_emit><emission_rate>3</emission_rate></Emitter>"
      "<Affector type=\"Suction\"><suction_pos>4 0 0</suction_pos></Affector>");
  s->update(0.1f);  // born at the origin, 4 units from the centre: marked to expire
  // A marked particle is removed by the next update, so one update would not be enough to see the
  // count drop.
  s->update(0.1f);
  EXPECT_EQ(s->GetTechnique(0)->GetNumActiveParticles(), 0u);
  MyParticleSystem* kept = LiveTechnique(
      "<Emitter type=\"Point\"><velocity>fixed:0</velocity><force_emit>true</force_emit>"
      "<emission_rate>3</emission_rate></Emitter>"
      "<Affector type=\"Suction\"><suction_pos>4 0 0</suction_pos><suction_cv>true</suction_cv>"
      "</Affector>");
  // Same burst and centre with suction_cv set. The three survivors also show that the zero above
  // comes from suction and not from a lack of emission.
  Run(kept, 3, 0.1f);
  EXPECT_EQ(kept->GetTechnique(0)->GetNumActiveParticles(), 3u);
}

TEST_F(ParticleAffectorTest, ForceDeflectorVortexAndPath) {
  Particle p = Aged(10, 10);
  // The particle starts at rest, so its speed is direction times force times step: -1 * 10 * 0.5 =
  // -5.
  Make("LinearForce", "<force_vector>0 -1 0</force_vector><dyn_force>fixed:10</dyn_force>")
      ->EffectParticle(&p, 0.5f);
  EXPECT_FLOAT_EQ(p.velocity_.y, -5.0f);

  // Falling onto the plane y = 0 with bounce 0.5: reflected and slowed.
  Particle f = Aged(10, 10);
  f.position_ = Vec3(0, 1, 0);
  f.velocity_ = Vec3(0, -4, 0);
  // Unhindered, the step would end at y = 1 - 4 * 0.5 = -1, below the plane. The expected height
  // fits 0.25 s of falling to the plane and 0.25 s of rising at the slowed speed of 2.
  Make("Deflector", "<plane_normal>0 1 0</plane_normal><plane_bounce>fixed:0.5</plane_bounce>")
      ->EffectParticle(&f, 0.5f);
  EXPECT_FLOAT_EQ(f.velocity_.y, 2.0f);
  EXPECT_FLOAT_EQ(f.position_.y, 0.5f);

  Particle v = Aged(10, 10);
  v.position_ = Vec3(10, 0, 0);
  // No axis or centre is given, so the defaults apply: a quarter turn about the origin in the x-y
  // plane takes (10, 0) to (0, 10).
  Make("Vortex", "<vortex_rot_speed>fixed:90</vortex_rot_speed>")->EffectParticle(&v, 1.0f);
  EXPECT_NEAR(v.position_.x, 0.0f, 1e-3);
  EXPECT_NEAR(v.position_.y, 10.0f, 1e-3);

  Particle w = Aged(2, 1);  // half its life: the middle point of a 3-point path
  Make("PathFollower", "<pf_pos_list>0 0 0|10 0 0|10 10 0</pf_pos_list>")->EffectParticle(&w, 0.1f);
  EXPECT_FLOAT_EQ(w.position_.x, 10.0f);
  EXPECT_FLOAT_EQ(w.position_.y, 0.0f);
}

TEST_F(ParticleAffectorTest, WindowAndExclusionLimitWhatIsAffected) {
  MyParticleSystem* s = LiveTechnique(
      "<particle_quota>10</particle_quota>"
      "<Emitter type=\"Point\"><name>A</name><force_emit>true</force_emit>"
      "<emission_rate>1</emission_rate><velocity>fixed:0</velocity><live_time>fixed:100</"
      "live_time></Emitter>"
      "<Emitter type=\"Point\"><name>B</name><force_emit>true</force_emit>"
      "<emission_rate>1</emission_rate><velocity>fixed:0</velocity><live_time>fixed:100</"
      "live_time></Emitter>"
      "<Affector type=\"LinearForce\"><force_vector>1 0 "
      "0</force_vector><dyn_force>fixed:1</dyn_force>"
      "<affect_start>0.5</affect_start><exclude_emitter>A</exclude_emitter></Affector>",
      "<cycle_total_time>2</cycle_total_time>");
  // Each emitter gives one long-lived particle, so the first match is enough. The -1 for a missing
  // particle fails all the checks below, so it can't pass for a speed of 0.
  auto speed_of = [s](const char* emitter) {
    for (Particle* p : s->GetTechnique(0)->GetActiveParticles())
      if (p->emitter_->GetName() == emitter) return p->velocity_.x;
    return -1.0f;
  };
  // affect_start is a fraction of the cycle: 0.5 of 2 s opens the window at 1 s. Stopping at 0.9 s
  // leaves a frame to spare against rounding.
  Run(s, 9, 0.1f);  // first second of the 2-second cycle: outside the window
  EXPECT_FLOAT_EQ(speed_of("B"), 0.0f);
  // Now 1.9 s, still inside the first cycle. A force of 1 acting for about 0.9 s gives B nearly
  // that speed, and the 0.5 bound leaves room for the exact frame on which the window opens.
  Run(s, 10, 0.1f);
  EXPECT_GT(speed_of("B"), 0.5f);
  EXPECT_FLOAT_EQ(speed_of("A"), 0.0f);
}

}  // namespace
}  // namespace particle_system
