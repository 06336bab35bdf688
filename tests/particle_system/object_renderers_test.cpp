// The renderers that show a whole object at every particle, driven by live effects in a running
// headless scene with the resource service and the csprite and mesh registries: the entity
// renderer's meshes (size, turn, tint, scrolling, animation) read back pixel by pixel, and the
// emitted-system renderer's pool of nested effects (the self-emission guard, the 20-system
// cap, hand-out, placement and return). One screenshot shows both in one effect.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "csprite/csprite_services.h"
#include "csprite/res_csprite_manager.h"
#include "csprite/tex_decoder.h"
#include "engine/base/autorelease_pool.h"
#include "engine/base/director.h"
#include "mesh/animation_state_set.h"
#include "mesh/ent_3d.h"
#include "mesh/mesh_manager.h"
#include "mesh/mesh_services.h"
#include "mesh/skeleton_3d_manager.h"
#include "particle_system/emitted_ps_particle_renderer.h"
#include "particle_system/entity_particle_renderer.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_random.h"
#include "particle_system/particle_system_reader.h"
#include "particle_system/particle_technique.h"
#include "resource/res_service.h"
#include "tests/engine/renderer/picture_files.h"
#include "tests/mesh/mesh_test_support.h"
#include "tests/support/frames_until.h"
#include "tests/support/headless_director.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/world/scene/scene_pixels.h"
#include "world/scene/game_scene.h"
#include "world/scene/render_group.h"

namespace particle_system {
namespace {

using worldtest::kBlack;
using worldtest::kBlue;
using worldtest::kGreen;
using worldtest::kRed;

// A still particle: burst of `count`, no speed, a long life.
std::string StillEmitter(const std::string& type, const std::string& more, int count = 1) {
  return "<Emitter type=\"" + type + "\"><force_emit>true</force_emit><emission_rate>" +
         std::to_string(count) +
         "</emission_rate><velocity>fixed:0</velocity><angle>fixed:0</angle>"
         "<live_time>fixed:100</live_time>" +
         more + "</Emitter>";
}

// A technique of `quota` particles drawing `mesh` (in the mesh directory) with the white
// picture; `render` goes into the renderer's element, `body` holds emitters and affectors.
std::string EntityTechnique(int quota, const std::string& mesh, const std::string& render,
                            const std::string& body) {
  return "<Technique><particle_quota>" + std::to_string(quota) +
         "</particle_quota><render type=\"Entity\"><mesh_name>" + mesh +
         "</mesh_name><texture_name>white.png</texture_name>" + render + "</render>" + body +
         "</Technique>";
}

class ObjectRendererTest : public ::testing::Test {
 protected:
  static constexpr int kSide = 96;

  void SetUp() override {
    host = std::make_unique<testsupport::HeadlessDirector>(kSide, kSide, 0.016, assets.path());
    if (!host->view()) GTEST_SKIP() << "no GL context";
    director = host->director();
    director->getRenderer()->setClearColor(engine::Color4F(0, 0, 0, 1));
    service = new resource::ResService();
    service->Start();
    engine::Director::registerService("MeshServices", mesh::startMeshServices,
                                      mesh::stopMeshServices);
    csprite::startCspriteServices();
    scene = world::GameScene::create();
    director->runWithScene(scene);
    ParticleRandom::Seed(1);
    // A 16 x 16 square centred on its origin, and a white picture.
    mesh::MeshWriter mw;
    mw.submeshes.push_back(Square(8));
    Write("effect/mesh/square.mesh", mw.Write());
    const picturefiles::Rgba white{255, 255, 255, 255};
    const auto png =
        picturefiles::png(picturefiles::quadrants(4, 4, white, white, white, white), 4, 4, 4);
    Write("effect/texture/white.png", std::string(png.begin(), png.end()));
  }
  void TearDown() override {
    if (!host || !host->view()) return;
    service->Stop();
    // Effects and their entities go while the registries and the GL context are there.
    for (MyParticleSystem* s : shown) s->removeFromParent();
    for (MyParticleSystem* s : shown) s->release();
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    ParticleDataManager::PurgeParticleDataMgr();
    csprite::stopCspriteServices();
    csprite::ResCspriteManager::releaseInstance();
    csprite::TexDecoder::releaseInstance();
    host.reset();
    engine::Director::unregisterService("MeshServices");
    mesh::MeshManager::releaseInstance();
    mesh::Skeleton3DManager::releaseInstance();
    service->release();
  }

  static mesh::MeshWriter::SubMesh Square(float half, int bone = -1) {
    mesh::MeshWriter::SubMesh sm;
    sm.material = "Material/Square";
    sm.declaration = mesh::MeshWriter::StandardDeclaration(false);
    std::vector<meshtest::Vertex> vs = {{-half, -half, 0, 0.5f, 0.5f},
                                        {half, -half, 0, 0.5f, 0.5f},
                                        {-half, half, 0, 0.5f, 0.5f},
                                        {half, half, 0, 0.5f, 0.5f}};
    sm.vertexCount = 4;
    sm.vertices = meshtest::VertexBytes(vs, false);
    sm.indices = {0, 1, 2, 2, 1, 3};
    if (bone >= 0)
      for (std::uint32_t v = 0; v < 4; ++v)
        sm.boneAssignments.push_back({v, std::uint16_t(bone), 1.0f});
    return sm;
  }
  void Write(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(testsupport::writeFile(assets.file(name), bytes));
  }
  MyParticleSystem* Template(const std::string& script, const std::string& name) {
    MyParticleSystem* tpl =
        ParticleDataManager::SharedParticleDataMgr()->GetReader()->ParseBuffer(script, name);
    EXPECT_NE(tpl, nullptr);
    return tpl;
  }
  // A looping live copy of the template `name` at the world origin, in render group 60.
  MyParticleSystem* Show(const std::string& name) {
    MyParticleSystem* s = MyParticleSystem::Create(name, scene, 60);
    EXPECT_NE(s, nullptr);
    s->retain();
    shown.push_back(s);
    s->SetCycle(true);
    return s;
  }
  void Hide(MyParticleSystem* s) { s->removeFromParent(); }
  void frame() { ASSERT_TRUE(shot.draw(director)); }
  bool FramesUntil(const std::function<bool()>& done) {
    return testsupport::framesUntil([this] { frame(); }, done);
  }
  static EntityParticleRenderer* EntityOf(MyParticleSystem* s, int technique = 0) {
    return dynamic_cast<EntityParticleRenderer*>(s->GetTechnique(technique)->GetRender());
  }
  static EmittedPSParticleRenderer* EmittedOf(MyParticleSystem* s, int technique = 0) {
    return dynamic_cast<EmittedPSParticleRenderer*>(s->GetTechnique(technique)->GetRender());
  }
  // Frames until every entity renderer of `s` can draw, then one frame more.
  bool Drawn(MyParticleSystem* s) {
    const bool ok = FramesUntil([&] {
      for (int i = 0; i < s->GetNumTechniques(); ++i) {
        EntityParticleRenderer* r = EntityOf(s, i);
        if (r && !r->CanRender()) return false;
      }
      return true;
    });
    frame();
    return ok;
  }

  // The pixel under the world point (x, y) in the frame last drawn.
  ::testing::AssertionResult Is(float x, float y, const worldtest::Px& want) const {
    const engine::Vec2 at = scene->worldToScreen(x, y);
    const worldtest::Px p = shot.at(at.x, at.y);
    if (std::abs(p.r - want.r) <= 3 && std::abs(p.g - want.g) <= 3 && std::abs(p.b - want.b) <= 3)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "world (" << x << ", " << y << ") is " << p << ", want " << want;
  }

  testsupport::TempDir assets;
  std::unique_ptr<testsupport::HeadlessDirector> host;
  engine::Director* director = nullptr;
  resource::ResService* service = nullptr;
  world::GameScene* scene = nullptr;
  std::vector<MyParticleSystem*> shown;
  worldtest::Frame shot;
};

// --- EntityParticleRenderer ---

// One particle at the centre of the view drawing the 16 x 16 square: its width and height
// against the technique's default 64 scale the mesh, its rotation turns it about the
// renderer's axis, its colour tints the white texture.
TEST_F(ObjectRendererTest, EntityMeshIsScaledTurnedAndTintedByItsParticle) {
  struct Case {
    const char* name;
    std::string render, emitter;
    int angle;  // rotation of the particle, degrees
    std::vector<std::pair<float, float>> lit, dark;
  } cases[] = {
      {"default size", "", "", 0, {{-7, -7}, {6, 6}}, {{-10, 0}, {10, 0}, {0, 10}}},
      {"width 128", "", "<width>fixed:128</width>", 0, {{-14, 0}, {13, 0}}, {{0, 10}, {18, 0}}},
      {"turned 90 about z",
       "<entity_axis>0 0 1</entity_axis>",
       "<width>fixed:128</width>",
       90,
       {{0, -14}, {0, 13}},
       {{10, 0}, {-10, 0}}},
      // The zero axis stands for (0, -1, 0): 60 degrees about it halve the square's width.
      {"axis 0 0 0 turned 60",
       "<entity_axis>0 0 0</entity_axis>",
       "",
       60,
       {{-2, -6}, {2, 6}},
       {{-5, 0}, {5, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("ent_") + std::to_string(&c - cases);
    const std::string turn =
        "<Affector type=\"Rotation\"><rot_start_angle>fixed:" + std::to_string(c.angle) +
        "</rot_start_angle><rot_speed>fixed:0</rot_speed></Affector>";
    Template("<ParticleSystem>" +
                 EntityTechnique(
                     2, "square.mesh", c.render,
                     StillEmitter("Point", "<emitter_color>0 1 0 1</emitter_color>" + c.emitter) +
                         (c.angle ? turn : "")) +
                 "</ParticleSystem>",
             name);
    MyParticleSystem* s = Show(name);
    ASSERT_TRUE(Drawn(s));
    ASSERT_EQ(s->GetTotalActiveNum(), 1);
    for (auto [x, y] : c.lit) EXPECT_TRUE(Is(x, y, kGreen));
    for (auto [x, y] : c.dark) EXPECT_TRUE(Is(x, y, kBlack));
    Hide(s);
  }
}

TEST_F(ObjectRendererTest, EntityTextureScrollsWithItsParticlesLifeAndExpiryFreesItsSlot) {
  Template("<ParticleSystem>" +
               EntityTechnique(1, "square.mesh",
                               "<offset_u>0.25</offset_u><scroll_u>fixed:0.5</scroll_u>",
                               StillEmitter("Point", "")) +
               "</ParticleSystem>",
           "scroll");
  MyParticleSystem* s = Show("scroll");
  ASSERT_TRUE(Drawn(s));
  EntityParticleRenderer* r = EntityOf(s);
  ASSERT_EQ(r->GetNumEntities(), 1u);
  EXPECT_TRUE(r->IsSlotInUse(0));
  const float u0 = r->GetEntity(0)->GetTextureOffset()[0];
  EXPECT_GE(u0, 0.25f);
  for (int i = 0; i < 25; ++i) frame();
  // 25 frames of 0.016 s at 0.5 per second.
  EXPECT_NEAR(r->GetEntity(0)->GetTextureOffset()[0] - u0, 25 * 0.016f * 0.5f, 1e-4);
  EXPECT_FLOAT_EQ(r->GetEntity(0)->GetTextureOffset()[1], 0.0f);

  Particle* p = s->GetTechnique(0)->GetActiveParticles()[0];
  r->ParticleExpired(p);
  EXPECT_EQ(p->render_slot_, -1);
  EXPECT_FALSE(r->IsSlotInUse(0));
  EXPECT_FLOAT_EQ(r->GetEntity(0)->GetTextureOffset()[0], 0.0f);
}

// A mesh whose skeleton has "action": once the first entity's mesh is ready, every entity
// plays it with the renderer's loop flag; without a skeleton the animation stays pending.
TEST_F(ObjectRendererTest, EntityAnimationStartsOnceTheMeshShowsItsSkeleton) {
  mesh::MeshWriter mw;
  mw.submeshes.push_back(Square(8, 0));
  mw.skeletonLink = "square.skeleton";
  Write("effect/mesh/boned.mesh", mw.Write());
  mesh::SkeletonWriter sw;
  sw.bones.resize(1);
  mesh::SkeletonWriter::KeyFrameRecord k;
  sw.animations.push_back({"action", 1.0f, {{0, {k}}}});
  Write("effect/mesh/square.skeleton", sw.Write());
  Template("<ParticleSystem>" +
               EntityTechnique(3, "boned.mesh", "<anim_loop>true</anim_loop>",
                               StillEmitter("Point", "")) +
               EntityTechnique(1, "square.mesh", "", StillEmitter("Point", "")) +
               "</ParticleSystem>",
           "boned");
  MyParticleSystem* s = Show("boned");
  EntityParticleRenderer* r = EntityOf(s);
  EXPECT_TRUE(r->IsAnimPending());
  ASSERT_TRUE(Drawn(s));
  ASSERT_TRUE(FramesUntil([&] { return r->GetEntity(2)->GetAnimationStateSet() != nullptr; }));
  EXPECT_FALSE(r->IsAnimPending());
  for (std::size_t i = 0; i < r->GetNumEntities(); ++i) {
    const mesh::AnimationState* a =
        r->GetEntity(i)->GetAnimationStateSet()->getAnimationState("action");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->getEnabled());
    EXPECT_TRUE(a->getLoop());
  }
  EXPECT_TRUE(EntityOf(s, 1)->IsAnimPending());
}

// --- EmittedPSParticleRenderer ---

const std::string kPuff =
    "<ParticleSystem><cycle_total_time>100</cycle_total_time><Technique>"
    "<render type=\"Billboard\"><texture_name>white.png</texture_name></render>" +
    StillEmitter("Point",
                 "<width>fixed:8</width><height>fixed:8</height>"
                 "<emitter_color>0 0 1 1</emitter_color>") +
    "</Technique></ParticleSystem>";

// `render` goes into the renderer's element after its template.
std::string Carrier(const std::string& ps_template, int quota, const std::string& render = "") {
  return "<ParticleSystem><Technique><particle_quota>" + std::to_string(quota) +
         "</particle_quota><render type=\"EmittedPS\"><ps_template>" + ps_template +
         "</ps_template>" + render + "</render>" + StillEmitter("Point", "") +
         "</Technique></ParticleSystem>";
}

TEST_F(ObjectRendererTest, EmittedQuotaMakesHiddenSystemsUpToTwenty) {
  Template(kPuff, "puff");
  struct Case {
    int quota;
    std::size_t systems;
  } cases[] = {{30, 20}, {5, 5}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quota);
    const std::string name = "carrier" + std::to_string(c.quota);
    Template(Carrier("puff", c.quota, "<ps_scale>2 3 5</ps_scale>"), name);
    MyParticleSystem* s = Show(name);
    EmittedPSParticleRenderer* r = EmittedOf(s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetQuota(), std::min(c.quota, 20));
    ASSERT_EQ(r->GetNumSystems(), c.systems);
    for (std::size_t i = 0; i < r->GetNumSystems(); ++i) {
      EXPECT_EQ(r->GetSystem(i)->GetTemplateName(), "puff");
      EXPECT_FALSE(r->GetSystem(i)->isVisible());
      EXPECT_FALSE(r->GetSystem(i)->IsEnabled());
      // The script's scale reaches the copies' systems, x and y only.
      const Vec3 scale = r->GetSystem(i)->GetParticleSystemScale();
      EXPECT_FLOAT_EQ(scale.x, 2.0f);
      EXPECT_FLOAT_EQ(scale.y, 3.0f);
      EXPECT_FLOAT_EQ(scale.z, 1.0f);
    }
    Hide(s);
  }
}

// An effect whose "ps_template" names itself would make copies of itself without end: the
// name is ignored and the renderer keeps what it had.
TEST_F(ObjectRendererTest, EmittedEffectNeverEmitsItself) {
  Template(kPuff, "puff");
  Template(Carrier("selfish", 4), "selfish");
  MyParticleSystem* selfish = Show("selfish");
  EXPECT_EQ(EmittedOf(selfish)->GetNumSystems(), 0u);
  EXPECT_FALSE(EmittedOf(selfish)->IsCanRender());

  Template(Carrier("puff", 4), "sparks");
  MyParticleSystem* sparks = Show("sparks");
  EmittedPSParticleRenderer* r = EmittedOf(sparks);
  ASSERT_EQ(r->GetNumSystems(), 4u);
  std::vector<MyParticleSystem*> before;
  for (std::size_t i = 0; i < 4; ++i) before.push_back(r->GetSystem(i));
  r->SetPSTemplate("sparks");
  EXPECT_EQ(r->GetPSTemplate(), "puff");
  ASSERT_EQ(r->GetNumSystems(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r->GetSystem(i), before[i]);

  // Two effects emitting each other: the inner copies of the first effect emit nothing.
  testsupport::LogCapture log;
  Template(Carrier("pong", 2), "ping");
  Template(Carrier("ping", 2), "pong");
  MyParticleSystem* ping = Show("ping");
  ASSERT_EQ(EmittedOf(ping)->GetNumSystems(), 2u);
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(EmittedOf(EmittedOf(ping)->GetSystem(i))->GetNumSystems(), 0u);
  EXPECT_TRUE(log.mentions("[particle] EmittedPS: \"pong\" emits \"ping\", which is being made"));
}

// Three particles over a pool of two systems: the first two take a system each, placed at
// their particles; the third shows nothing. An expired particle gives its system back reset
// and hidden, and the next particle without one takes it.
TEST_F(ObjectRendererTest, EmittedSystemsFollowTheirParticlesAndComeBackOnExpiry) {
  Template(kPuff, "puff");
  struct Case {
    const char* is_local;
    bool set_directly;  // mode 2 sets the system's whole transform
  } cases[] = {{"0", false}, {"1", false}, {"2", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("is_local ") + c.is_local);
    const std::string name = std::string("trio") + c.is_local;
    Template(
        "<ParticleSystem><Technique><particle_quota>2</particle_quota>"
        "<is_local>" +
            std::string(c.is_local) +
            "</is_local><tech_pos>4 0 0</tech_pos>"
            "<render type=\"EmittedPS\"><ps_template>puff</ps_template></render>" +
            StillEmitter("Position",
                         "<position_list>0 8 0|0 -8 0</position_list>"
                         "<pos_random>false</pos_random>",
                         2) +
            "</Technique></ParticleSystem>",
        name);
    MyParticleSystem* s = Show(name);
    EmittedPSParticleRenderer* r = EmittedOf(s);
    ASSERT_EQ(r->GetNumSystems(), 2u);
    frame();
    frame();
    const std::vector<Particle*>& live = s->GetTechnique(0)->GetActiveParticles();
    ASSERT_EQ(live.size(), 2u);
    const engine::Mat4& world = s->GetTechnique(0)->GetWorldTransform();
    for (Particle* p : live) {
      ASSERT_GE(p->render_slot_, 0);
      MyParticleSystem* sys = r->GetSystem(std::size_t(p->render_slot_));
      EXPECT_TRUE(sys->isVisible());
      EXPECT_TRUE(sys->IsEnabled());
      EXPECT_EQ(sys->getParent(), static_cast<engine::Node*>(scene->getRenderGroup(60)));
      const Vec3 want =
          std::string(c.is_local) == "0" ? p->position_ : world.transformPoint(p->position_);
      if (c.set_directly) {
        EXPECT_NEAR(sys->GetWorldTransform().m[12], want.x, 1e-3);
        EXPECT_NEAR(sys->GetWorldTransform().m[13], want.y, 1e-3);
      } else {
        EXPECT_NEAR(sys->getPositionX(), want.x, 1e-3);
        EXPECT_NEAR(sys->getPositionY(), want.y, 1e-3);
      }
    }
    EXPECT_NE(live[0]->render_slot_, live[1]->render_slot_);

    // Expiry: the system is reset, hidden and disabled; a particle without one takes it.
    Particle* first = live[0];
    MyParticleSystem* freed = r->GetSystem(std::size_t(first->render_slot_));
    freed->retain();
    r->ParticleExpired(first);
    EXPECT_EQ(first->render_slot_, -1);
    EXPECT_FALSE(freed->isVisible());
    EXPECT_FALSE(freed->IsEnabled());
    Particle extra;
    extra.position_ = Vec3(1, 2, 0);
    r->Draw({&extra, live[1]}, engine::Mat4());
    EXPECT_EQ(r->GetSystem(std::size_t(extra.render_slot_)), freed);
    EXPECT_TRUE(freed->isVisible());
    Particle none;
    r->Draw({&none}, engine::Mat4());
    EXPECT_EQ(none.render_slot_, -1);  // both systems are showing
    r->ParticleExpired(&extra);

    // Another template (here none) takes the systems away, and the slots that named them.
    r->SetPSTemplate("");
    EXPECT_EQ(r->GetNumSystems(), 0u);
    EXPECT_FALSE(r->IsCanRender());
    EXPECT_EQ(live[1]->render_slot_, -1);
    EXPECT_EQ(freed->getReferenceCount(), 1u);  // the test's own
    EXPECT_EQ(freed->getParent(), nullptr);
    freed->release();
    Hide(s);
  }
}

// Regression: a scene destroyed with an effect in it released the effect from its render
// group's destructor, and the effect took its own systems out of that same group, changing the
// list of children the destructor was walking.
TEST_F(ObjectRendererTest, EmittedSystemsGoWithTheSceneTheirEffectIsIn) {
  Template(kPuff, "puff");
  Template(Carrier("puff", 3), "sparks3");
  world::GameScene* other = world::GameScene::create();
  other->retain();
  MyParticleSystem* s = MyParticleSystem::Create("sparks3", other, 60);
  s->SetCycle(true);
  for (int i = 0; i < 3; ++i) s->update(0.016f);  // the particle's system joins the group
  ASSERT_EQ(EmittedOf(s)->GetNumSystems(), 3u);
  ASSERT_EQ(other->getRenderGroup(60)->getChildrenCount(), 2u);
  engine::PoolManager::getInstance()->getCurrentPool()->clear();
  other->release();
}

// --- both in one effect ---

// Sparks that carry meshes and puffs: technique 0 draws the square at two particles (green at
// the upper left, twice as wide in red at the upper right), technique 1 hands each of two
// particles at the bottom a nested effect drawing one blue 8 x 8 billboard.
TEST_F(ObjectRendererTest, AnEffectOfMeshesAndNestedEffectsDrawsHeadless) {
  Template(kPuff, "puff");
  Template(
      "<ParticleSystem>" +
          EntityTechnique(
              2, "square.mesh", "",
              StillEmitter("Point",
                           "<position>-14 14 0</position><emitter_color>0 1 0 1</emitter_color>") +
                  StillEmitter("Point",
                               "<position>12 14 0</position><width>fixed:96</width>"
                               "<emitter_color>1 0 0 1</emitter_color>")) +
          "<Technique><particle_quota>2</particle_quota>"
          "<render type=\"EmittedPS\"><ps_template>puff</ps_template></render>" +
          StillEmitter("Position",
                       "<position_list>-14 -14 0|14 -14 0</position_list>"
                       "<pos_random>false</pos_random>",
                       2) +
          "</Technique></ParticleSystem>",
      "parade");
  MyParticleSystem* s = Show("parade");
  ASSERT_TRUE(Drawn(s));
  ASSERT_TRUE(FramesUntil([&] {
    EmittedPSParticleRenderer* r = EmittedOf(s, 1);
    for (std::size_t i = 0; i < r->GetNumSystems(); ++i)
      if (r->GetSystem(i)->GetTotalActiveNum() != 1) return false;
    return true;
  }));
  frame();
  // Green square: x -22 .. -6, y 6 .. 22.
  EXPECT_TRUE(Is(-14, 14, kGreen));
  EXPECT_TRUE(Is(-21, 7, kGreen));
  EXPECT_TRUE(Is(-24, 14, kBlack));
  // Red, 1.5 times as wide: x 0 .. 24, y 6 .. 22.
  EXPECT_TRUE(Is(2, 14, kRed));
  EXPECT_TRUE(Is(22, 14, kRed));
  EXPECT_TRUE(Is(26, 14, kBlack));
  // Blue puffs, 8 x 8 about (-14, -14) and (14, -14).
  EXPECT_TRUE(Is(-14, -14, kBlue));
  EXPECT_TRUE(Is(14, -14, kBlue));
  EXPECT_TRUE(Is(-14, -8, kBlack));
  EXPECT_TRUE(Is(0, -14, kBlack));
}

}  // namespace
}  // namespace particle_system
