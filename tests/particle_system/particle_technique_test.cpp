// ParticleTechnique and MyParticleSystem: emission counts and shares, expiry, emitted
// emitters, the clock and time-out, copying and reordering.
#include "particle_system/particle_technique.h"

#include <gtest/gtest.h>

#include "particle_system/my_particle_system.h"
#include "particle_system/particle_emitter.h"
#include "particle_system/particle_renderer.h"
#include "tests/particle_system/particle_fixture.h"
#include "tests/support/log_capture.h"

namespace particle_system {
namespace {

using ParticleTechniqueTest = ParticleFixture;

// Size of the active list as an int, so that it compares with plain literals without a
// signed/unsigned mismatch. Emitted emitter copies in flight count as well as visible particles.
int Active(MyParticleSystem* s, int t = 0) {
  return static_cast<int>(s->GetTechnique(t)->GetNumActiveParticles());
}

// The script sets no rate, so the default of 10 per second applies. The 10-second life rules out
// any expiry during the single second that is run.
TEST_F(ParticleTechniqueTest, RateTenAtSixtyFramesGivesOneParticleEverySixthFrame) {
  MyParticleSystem* s = LiveTechnique(
      "<particle_quota>100</particle_quota><Emitter type=\"Point\"><live_time>fixed:10</live_time>"
      "</Emitter>");
  int first_frame = -1;
  for (int f = 1; f <= 60; ++f) {
    s->update(1.0f / 60);
    // Each frame adds 10 / 60, about 0.167, to the fraction carried over. It first reaches a whole
    // particle on frame 6, and only that first frame is recorded.
    if (first_frame < 0 && Active(s) > 0) first_frame = f;
  }
  EXPECT_EQ(Active(s), 10);
  EXPECT_EQ(first_frame, 6);
}

// Particles live for 100 seconds, so the count can only grow and shows exactly when emission took
// place.
TEST_F(ParticleTechniqueTest, EmissionWindowOnlyInsideTheSecondSecondOfEachCycle) {
  MyParticleSystem* s = LiveTechnique(
      "<particle_quota>200</particle_quota><Emitter type=\"Point\"><cycle_time>1 2</cycle_time>"
      "<live_time>fixed:100</live_time></Emitter>");
  Run(s, 30, 1.0f / 30);
  EXPECT_EQ(Active(s), 0);
  Run(s, 30, 1.0f / 30);
  // At 10 per second for one second. The tolerance allows for a window edge that rounding moves
  // into the neighbouring frame.
  EXPECT_NEAR(Active(s), 10, 1);
  Run(s, 30, 1.0f / 30);  // third second: nothing new
  EXPECT_NEAR(Active(s), 10, 1);
  // 60 frames cover the first and second seconds of the next 3-second cycle. Only the second of
  // them emits, and each window adds its own tolerance of one.
  Run(s, 60, 1.0f / 30);  // the next cycle's second second
  EXPECT_NEAR(Active(s), 20, 2);
}

TEST_F(ParticleTechniqueTest, BurstEmitsOnceUntilReset) {
  MyParticleSystem* s = LiveTechnique(
      "<Emitter type=\"Point\"><force_emit>true</force_emit><emission_rate>25</emission_rate>"
      "<cycle_time>0.5 3</cycle_time><live_time>fixed:100</live_time></Emitter>");
  // Four steps reach 0.4 s, still before the window opens at 0.5 s.
  Run(s, 4, 0.1f);
  EXPECT_EQ(Active(s), 0);
  s->update(0.1f);
  // With force_emit the rate is a number of particles, not a number per second: all 25 appear in
  // one frame.
  EXPECT_EQ(Active(s), 25);
  // Four more seconds would bring a second burst if the emitter were armed again by time alone.
  Run(s, 40, 0.1f);
  EXPECT_EQ(Active(s), 25);
  // Resetting removes the live particles and arms the burst again, and the clock restarts, so five
  // steps are needed once more.
  s->ResetData();
  EXPECT_EQ(Active(s), 0);
  Run(s, 5, 0.1f);
  EXPECT_EQ(Active(s), 25);
}

TEST_F(ParticleTechniqueTest, CountIsSixteenBitsAndTheRestStaysInTheRemainder) {
  MyParticleSystem* s =
      LiveTechnique("<Emitter type=\"Point\"><emission_rate>100000</emission_rate></Emitter>",
                    "<cycle_total_time>5</cycle_total_time>");
  ParticleEmitter* e = s->GetTechnique(0)->GetEmitter(0);
  // The low 16 bits of 100000 are 34464. The 65536 that did not fit is kept in the remainder, not
  // lost.
  EXPECT_EQ(e->GetEmissionCount(1.0f), 100000u - 65536u);
  EXPECT_FLOAT_EQ(e->GetRemainder(), 65536.0f);
  // Rates whose count has no integer value (the conversion would be undefined) emit nothing.
  for (const char* rate : {"-50", "nan", "inf", "1e30"}) {
    e->SetAttribute(KeywordHash("emission_rate"), rate);
    // Clears what the previous rate left in the remainder. The 65536 from above would otherwise be
    // added to the next count and hide the result for this rate.
    e->ResetData();
    EXPECT_EQ(e->GetEmissionCount(0.5f), 0u) << rate;
    // A burst takes its count from the rate without multiplying by time, so the same bad values
    // are tried on that path too.
    e->SetAttribute(KeywordHash("force_emit"), "true");
    EXPECT_EQ(e->GetEmissionCount(0.5f), 0u) << rate;
    e->SetAttribute(KeywordHash("force_emit"), "false");
  }
}

// Both emitters ask for 10 in the same frame, 20 in all for 10 free places, so each gets 5.
// Serving them in turn would give everything to a.
TEST_F(ParticleTechniqueTest, EmittersShareTheRoomLeftInThePool) {
  MyParticleSystem* s = LiveTechnique(
      "<particle_quota>10</particle_quota>"
      "<Emitter type=\"Point\"><name>a</name><force_emit>true</force_emit>"
      "<emission_rate>10</emission_rate></Emitter>"
      "<Emitter type=\"Point\"><name>b</name><force_emit>true</force_emit>"
      "<emission_rate>10</emission_rate></Emitter>");
  s->update(0.016f);
  int from_a = 0;
  // The comparison adds 1 for each particle whose emitter is a.
  for (Particle* p : s->GetTechnique(0)->GetActiveParticles())
    from_a += p->emitter_->GetName() == "a";
  EXPECT_EQ(Active(s), 10);
  EXPECT_EQ(from_a, 5);
}

TEST_F(ParticleTechniqueTest, ParticleWhoseLifeEqualsTheFrameSurvivesOneFrameAtZero) {
  MyParticleSystem* s = LiveTechnique(
      "<Emitter type=\"Point\"><force_emit>true</force_emit><emission_rate>1</emission_rate>"
      "<live_time>fixed:0.5</live_time><velocity>fixed:0</velocity></Emitter>");
  s->update(0.25f);  // born with 0.5 s
  // A particle expires only when its remaining life is less than the step, so 0.5 against 0.5
  // leaves it alive with 0. The next step, 0.1, is greater and removes it.
  s->update(0.5f);   // dt == time to live: kept at 0
  ASSERT_EQ(Active(s), 1);
  EXPECT_FLOAT_EQ(s->GetTechnique(0)->GetActiveParticles()[0]->time_to_live_, 0.0f);
  s->update(0.1f);
  EXPECT_EQ(Active(s), 0);
  // The script sets no quota, so 50 is the default pool size, and the expired particle is back in
  // it.
  EXPECT_EQ(s->GetTechnique(0)->GetNumFreeParticles(), 50u);
}

TEST_F(ParticleTechniqueTest, LiveForeverParticlesStayAndStopDrawingWhenEmissionStops) {
  MyParticleSystem* s = LiveTechnique(
      "<Emitter type=\"Point\"><force_emit>true</force_emit><emission_rate>3</emission_rate>"
      "<live_forever>true</live_forever><live_time>fixed:0.1</live_time></Emitter>");
  // Five seconds is fifty times the given life of 0.1 s, so only live_forever can keep the
  // particles.
  Run(s, 100, 0.05f);
  EXPECT_EQ(Active(s), 3);
  // Stopping emission must not remove particles that are already active.
  s->SetStopEmitted(true);
  Run(s, 10, 0.05f);
  EXPECT_EQ(Active(s), 3);
}

TEST_F(ParticleTechniqueTest, RaisingTheQuotaDropsLiveParticles) {
  MyParticleSystem* s = LiveTechnique(
      "<particle_quota>5</particle_quota><Emitter type=\"Point\"><emission_rate>100</emission_rate>"
      "</Emitter>");
  // The rate asks for 50 particles in half a second, but the pool of 5 is the limit.
  Run(s, 10, 0.05f);
  EXPECT_EQ(Active(s), 5);
  s->GetTechnique(0)->SetVisualParticleQuota(8);
  // A step of zero length emits nothing, so no new particle can hide that the old ones were
  // dropped. All 8 places are then free.
  s->update(0.0f);
  EXPECT_EQ(Active(s), 0);
  EXPECT_EQ(s->GetTechnique(0)->GetNumFreeParticles(), 8u);
}

// The launcher's particles are themselves emitters: copies of spark taken from a separate pool of
// emitter_quota size.
TEST_F(ParticleTechniqueTest, EmittedEmittersTravelEmitAndReturnToTheirPool) {
  MyParticleSystem* s = LiveTechnique(
      "<particle_quota>100</particle_quota><emitter_quota>2</emitter_quota>"
      "<Emitter type=\"Point\"><name>launcher</name><emitted_name>spark</emitted_name>"
      "<force_emit>true</force_emit><emission_rate>5</emission_rate>"
      "<live_time>fixed:0.5</live_time><velocity>fixed:100</velocity></Emitter>"
      "<Emitter type=\"Point\"><name>spark</name><emission_rate>40</emission_rate>"
      "<live_time>fixed:0.2</live_time></Emitter>");
  ParticleTechnique* t = s->GetTechnique(0);
  s->update(0.05f);
  int emitters = 0;
  for (Particle* p : t->GetActiveParticles()) emitters += p->kind_ == Particle::kEmitter;
  EXPECT_EQ(emitters, 2);  // only as many copies as the quota allows
  // Being named by another emitter marks spark as emitted, so it works only through its copies.
  EXPECT_TRUE(t->GetEmitter("spark")->IsEmitted());
  Run(s, 4, 0.05f);
  int visual = 0;
  for (Particle* p : t->GetActiveParticles()) {
    // The copies share the active list with the visible particles and have to be left out of this
    // check.
    if (p->kind_ != Particle::kVisual) continue;
    ++visual;
    EXPECT_GT(p->position_.x, 0.0f);  // emitted from where the copies travelled to
  }
  EXPECT_GT(visual, 0);
  // One more second outlasts both the 0.5 s life of the copies and the 0.2 s life of the sparks
  // they left behind.
  Run(s, 20, 0.05f);
  EXPECT_EQ(Active(s), 0);  // copies expired and went back; the launcher burst once
}

// Every copy could emit further copies of itself, so without the fixed pool of 3 the number would
// keep growing.
TEST_F(ParticleTechniqueTest, EmitterNamingItselfIsBoundedByTheQuota) {
  MyParticleSystem* s = LiveTechnique(
      "<emitter_quota>3</emitter_quota><Emitter type=\"Point\"><name>me</name>"
      "<emitted_name>me</emitted_name></Emitter>");
  Run(s, 60, 0.05f);
  EXPECT_LE(Active(s), 3);
}

TEST_F(ParticleTechniqueTest, CopyPlaysOnceCallsTheListenerOnceAndTimeScaleStretchesIt) {
  MyParticleSystem* tpl = ParticleDataManager::SharedParticleDataMgr()->GetReader()->ParseBuffer(
      "<P is_cycle=\"true\"><scale_time>0.5</scale_time><Technique><render type=\"Billboard\"/>"
      "<Emitter type=\"Point\"/></Technique></P>",
      "once");
  MyParticleSystem* s = MyParticleSystem::CopyData(tpl, nullptr, 60);
  // The template cycles but its copy does not. This is what lets the copy come to an end and call
  // the listener.
  EXPECT_FALSE(s->IsCycle());
  int calls = 0;
  s->SetPlayEndListener([&] { ++calls; });
  // 5.9 s at half speed is 2.95 s of effect time, just short of the 3-second cycle. Two more steps
  // make it 3.05 s.
  Run(s, 59, 0.1f);  // 3-second cycle at half speed: 6 seconds
  EXPECT_TRUE(s->IsEnabled());
  Run(s, 2, 0.1f);
  EXPECT_FALSE(s->IsEnabled());
  EXPECT_FALSE(s->isVisible());
  // The system is already disabled, so further updates must not call the listener again.
  Run(s, 10, 0.1f);
  EXPECT_EQ(calls, 1);
  // Enabling it again starts from time zero and makes it visible.
  s->SetEnabled(true);
  EXPECT_FLOAT_EQ(s->GetElapsedTime(), 0.0f);
  EXPECT_TRUE(s->isVisible());
}

TEST_F(ParticleTechniqueTest, MissingEffectFallsBackToTheEmptyTemplate) {
  testsupport::LogCapture log;
  // Create builds the path from this directory, the effect name and ".xml", as the logged message
  // shows.
  ParticleDataManager::SharedParticleDataMgr()->SetScriptDirectory("/nonexistent/");
  MyParticleSystem* s = MyParticleSystem::Create("nothing_here");
  ASSERT_NE(s, nullptr);
  // No techniques means that the system was copied from the empty template.
  EXPECT_EQ(s->GetNumTechniques(), 0);
  EXPECT_TRUE(log.contains("Create MyParticleSystem Error /nonexistent/nothing_here.xml"));
  // An empty name gives null and not the fallback.
  EXPECT_EQ(MyParticleSystem::Create(""), nullptr);
  int calls = 0;
  s->SetPlayEndListener([&] { ++calls; });
  // Four seconds is more than the default 3-second cycle, so the listener is called even with
  // nothing to play.
  Run(s, 40, 0.1f);
  EXPECT_EQ(calls, 1);  // it still times out
}

TEST_F(ParticleTechniqueTest, InsertTechniqueMovesBeforeTheTargetIndex) {
  MyParticleSystem* s = Live(
      "<P><Technique><name>0</name></Technique><Technique><name>1</name></Technique>"
      "<Technique><name>2</name></Technique></P>");
  auto order = [s] {
    std::string o;
    for (int i = 0; i < s->GetNumTechniques(); ++i) o += s->GetTechnique(i)->GetName();
    return o;
  };
  // Technique 0 already stands before index 1, so nothing would change and the call returns false.
  // An index past the end is refused too.
  EXPECT_FALSE(s->InsertTechnique(0, 1));
  EXPECT_FALSE(s->InsertTechnique(0, 9));
  EXPECT_EQ(order(), "012");
  // The target index is counted before the move: 0 goes in front of the technique at index 2,
  // which gives 1, 0, 2.
  EXPECT_TRUE(s->InsertTechnique(0, 2));
  EXPECT_EQ(order(), "102");
  EXPECT_EQ(s->GetIndexTechnique("2"), 2);
}

// With is_local 0 a particle stores a world position when it is born. Velocity is zero, so any
// change in position could come only from the system's own move.
TEST_F(ParticleTechniqueTest, WorldModeParticlesStayWhereTheyWereBornWhenTheSystemMoves) {
  MyParticleSystem* world = LiveTechnique(
      "<is_local>0</is_local><Emitter type=\"Point\"><force_emit>true</force_emit>"
      "<emission_rate>1</emission_rate><velocity>fixed:0</velocity></Emitter>");
  world->setPosition(100.0f, 50.0f);
  world->update(0.1f);
  world->setPosition(300.0f, 50.0f);
  world->update(0.1f);
  // at() throws if no particle was emitted, where [] would read past the end.
  const Particle* p = world->GetTechnique(0)->GetActiveParticles().at(0);
  EXPECT_FLOAT_EQ(p->position_.x, 100.0f);
  EXPECT_FLOAT_EQ(p->position_.y, 50.0f);
}

TEST_F(ParticleTechniqueTest, ChangeTexExtensionReplacesTheTextAfterTheLastDot) {
  struct Case {
    const char* name;
    const char* changed;
  } cases[] = {
      {"spark.png", "spark.pkm"},
      {"fx.v2/spark.png", "fx.v2/spark.pkm"},  // the last dot, not the first
      {"spark.", "spark.pkm"},
      {"spark", "spark"},  // no dot: left alone
      {".png", ".png"},    // starts with the dot: left alone
      {"", ""},            // no texture
  };
  std::string script = "<ParticleSystem>";
  // One technique per case, in the same order, so technique i belongs to cases[i] in the loop
  // below.
  for (const auto& c : cases)
    script += std::string("<Technique><render type=\"Billboard\"><texture_name>") + c.name +
              "</texture_name></render></Technique>";
  script += "<Technique/></ParticleSystem>";  // and one without a renderer
  MyParticleSystem* tpl =
      ParticleDataManager::SharedParticleDataMgr()->GetReader()->ParseBuffer(script, "ext");
  ASSERT_NE(tpl, nullptr);
  // Six cases and the technique without a renderer.
  ASSERT_EQ(tpl->GetNumTechniques(), 7);
  const std::string dir = ParticleDataManager::SharedParticleDataMgr()->GetTextureDirectory();
  tpl->ChangeTexExtension("pkm");
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(cases[i].name);
    const ParticleRenderer* r = tpl->GetTechnique(i)->GetRender();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetTextureName(), cases[i].changed);
    // With no texture name only the name is checked, not the full path.
    if (*cases[i].changed) {
      EXPECT_EQ(r->GetFullTexturePath(), dir + cases[i].changed);
    }
  }
  // The change of extension has to pass over a technique without a renderer and must not create
  // one.
  EXPECT_EQ(tpl->GetTechnique(6)->GetRender(), nullptr);
}

}  // namespace
}  // namespace particle_system
