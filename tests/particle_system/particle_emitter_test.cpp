// Emitters: where particles start, colour ranges and the stepping cursors of the circle, line
// and position emitters.
#include "particle_system/particle_emitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/particle_system/particle_fixture.h"

namespace particle_system {
namespace {

// Checks what an emitter writes into a particle at birth: start position, colour, velocity,
// lifetime and size. Each test builds a live system from script text, takes the first emitter of
// its first technique and calls InitParticle directly, so no frame update moves a particle before
// it is measured. Stepping emitters keep their cursor between calls, so the particles of one
// Starts call form a sequence, while the next call builds a new emitter and begins again.
class ParticleEmitterTest : public ParticleFixture {
 protected:
  // Start positions of the first `n` particles an emitter of this body gives.
  std::vector<Vec3> Starts(const std::string& type, const std::string& body, int n) {
    MyParticleSystem* s = LiveTechnique("<Emitter type=\"" + type + "\">" + body + "</Emitter>");
    ParticleEmitter* e = s->GetTechnique(0)->GetEmitter(0);
    std::vector<Vec3> out;
    for (int i = 0; i < n; ++i) {
      Particle p;
      e->InitParticle(&p);
      out.push_back(p.position_);
    }
    return out;
  }
};

TEST_F(ParticleEmitterTest, SteppingCursorsOfCircleLineAndPosition) {
  auto circle = Starts("Circle",
                       "<circle_random>false</circle_random><circle_step>90</circle_step>"
                       "<circle_radius>10</circle_radius>",
                       5);
  // The cursor advances before it is used: the first particle sits at 90 degrees, not 0, and the
  // fifth wraps from 360 back to 90.
  const float expected_deg[] = {90, 180, 270, 360, 90};
  for (int i = 0; i < 5; ++i) {
    const float rad = expected_deg[i] * 0.017453f;
    EXPECT_NEAR(circle[i].x, std::cos(rad) * 10, 1e-3) << i;
    EXPECT_NEAR(circle[i].y, std::sin(rad) * 10, 1e-3) << i;
  }
  auto line = Starts(
      "Line", "<line_direction>1 0 0</line_direction><is_randomized>false</is_randomized>", 3);
  // The step is 0.5 along a line of length 1. The far end at 1.0 is used, then the cursor returns
  // to 0.5 and not to the start point.
  EXPECT_FLOAT_EQ(line[0].x, 0.5f);
  EXPECT_FLOAT_EQ(line[1].x, 1.0f);
  EXPECT_FLOAT_EQ(line[2].x, 0.5f);
  auto pos =
      Starts("Position",
             "<position_list>1 0 0|2 0 0|3 0 0</position_list><pos_random>false</pos_random>", 4);
  // Unlike the circle, the list gives its first entry before advancing, and the fourth particle
  // wraps round to it.
  EXPECT_FLOAT_EQ(pos[0].x, 1);
  EXPECT_FLOAT_EQ(pos[1].x, 2);
  EXPECT_FLOAT_EQ(pos[2].x, 3);
  EXPECT_FLOAT_EQ(pos[3].x, 1);
  auto empty = Starts("Position", "<pos_random>true</pos_random>", 1);
  EXPECT_FLOAT_EQ(empty[0].x, 0.0f);  // an empty list starts at the emitter position
}

TEST_F(ParticleEmitterTest, RandomShapesStayInsideTheirBounds) {
  for (const Vec3& p : Starts("Box", "<size>10 20 30</size>", 200)) {
    // The size is the full extent centred on the emitter, so 10 20 30 allows 5, 10 and 15 either
    // way.
    EXPECT_LE(std::fabs(p.x), 5.0f);
    EXPECT_LE(std::fabs(p.y), 10.0f);
    EXPECT_LE(std::fabs(p.z), 15.0f);
  }
  for (const Vec3& p : Starts("Sphere", "<sphere_radius>8</sphere_radius>", 100))
    EXPECT_NEAR(p.length(), 8.0f, 1e-3);
  for (const Vec3& p : Starts("Line",
                              "<start_point>1 1 0</start_point>"
                              "<line_direction>0 4 0</line_direction>",
                              100)) {
    // The direction has no x part, so x keeps the start point's 1 while y runs from 1 to 1 + 4 =
    // 5.
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_GE(p.y, 1.0f);
    EXPECT_LE(p.y, 5.0f);
  }
}

TEST_F(ParticleEmitterTest, ColourChannelsVaryIndependently) {
  MyParticleSystem* s = LiveTechnique(
      "<Emitter type=\"Point\"><start_color>1 0 0 1</start_color><end_color>0 0 1 1</end_color>"
      "</Emitter>");
  ParticleEmitter* e = s->GetTechnique(0)->GetEmitter(0);
  bool purple = false, black = false;
  for (int i = 0; i < 400; ++i) {
    Particle p;
    e->InitParticle(&p);
    // With one shared blend factor t, red would be 1 - t and blue t. Their sum of 1 rules out both
    // above 0.7 or both below 0.3, so seeing either needs separate draws per channel.
    purple |= p.colour_.r > 0.7f && p.colour_.b > 0.7f;
    black |= p.colour_.r < 0.3f && p.colour_.b < 0.3f;
  }
  EXPECT_TRUE(purple);
  EXPECT_TRUE(black);
  // emitter_color sets both ends; a later end_color changes only the end.
  MyParticleSystem* red =
      LiveTechnique("<Emitter type=\"Point\"><emitter_color>1 0 0 1</emitter_color></Emitter>");
  Particle p;
  red->GetTechnique(0)->GetEmitter(0)->InitParticle(&p);
  EXPECT_EQ(p.colour_, Color4F(1, 0, 0, 1));
}

TEST_F(ParticleEmitterTest, SpeedDirectionLifeAndSize) {
  MyParticleSystem* s = LiveTechnique(
      "<Emitter type=\"Point\"><direction>0 2 0</direction><angle>fixed:0</angle>"
      "<velocity>fixed:10</velocity><live_time>fixed:2</live_time><use_all_size>true</use_all_size>"
      "<all_xyz>fixed:5</all_xyz></Emitter>",
      "<scale_speed>3</scale_speed>");
  Particle p;
  s->GetTechnique(0)->GetEmitter(0)->InitParticle(&p);
  // Speed 10 times scale 3 gives 30. The direction's length of 2 must not count, or this would be
  // 60.
  EXPECT_NEAR(p.velocity_.y, 30.0f, 1e-4);
  EXPECT_NEAR(p.velocity_.x, 0.0f, 1e-4);
  EXPECT_FLOAT_EQ(p.total_life_, 2.0f);
  EXPECT_FLOAT_EQ(p.depth_, 5.0f);
  // A cone of 20 degrees: every direction within 20 degrees of the emitter direction.
  MyParticleSystem* cone =
      LiveTechnique("<Emitter type=\"Point\"><velocity>fixed:1</velocity></Emitter>");
  for (int i = 0; i < 100; ++i) {
    cone->GetTechnique(0)->GetEmitter(0)->InitParticle(&p);
    // At speed 1 the x velocity is the cosine of the angle from +x, so 20 degrees allows no less
    // than about 0.94.
    EXPECT_GE(p.velocity_.x, std::cos(20.0f * 0.017453f) - 1e-4);
  }
}

}  // namespace
}  // namespace particle_system
