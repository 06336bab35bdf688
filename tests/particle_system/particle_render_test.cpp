// Billboards and ribbon trails drawn headless and read back: quad placement for each mode and
// origin, texture orientation, the particle program's u_alpha blend, and the ribbon's
// spacing, fading and strip.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/autorelease_pool.h"
#include "engine/renderer/gl_program_cache.h"
#include "engine/renderer/gl_program_state.h"
#include "engine/renderer/image.h"
#include "engine/renderer/sprite_frame.h"
#include "particle_system/billboard_particle_renderer.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_random.h"
#include "particle_system/particle_system_reader.h"
#include "particle_system/particle_technique.h"
#include "particle_system/ribbon_particle_renderer.h"
#include "tests/engine/renderer/picture_files.h"
#include "tests/engine/scene/headless_scene_fixture.h"
#include "tests/support/headless_director.h"
#include "tests/world/scene/scene_pixels.h"
#include "world/scene/game_scene.h"
#include "world/scene/render_group.h"

namespace particle_system {
namespace {

class ParticleRenderTest : public scenetest::HeadlessSceneTest {
 protected:
  void SetUp() override {
    HeadlessSceneTest::SetUp();
    ParticleRandom::Seed(1);
    white_ = nearestTexture(std::vector<std::uint8_t>(16, 255), 2, 2);
    white_->retain();
  }
  void TearDown() override {
    white_->release();
    ParticleDataManager::PurgeParticleDataMgr();
    HeadlessSceneTest::TearDown();
  }

  // A looping copy of `script` at (x, y) in the running scene, drawing with `texture`.
  MyParticleSystem* Show(const std::string& script, float x, float y,
                         engine::Texture2D* texture = nullptr) {
    const std::string name = "fx" + std::to_string(++count_);
    MyParticleSystem* tpl =
        ParticleDataManager::SharedParticleDataMgr()->GetReader()->ParseBuffer(script, name);
    EXPECT_NE(tpl, nullptr);
    MyParticleSystem* s = MyParticleSystem::CopyData(tpl, nullptr, 60);
    scene->addChild(s);
    s->SetCycle(true);
    s->setPosition(x, y);
    for (int i = 0; i < s->GetNumTechniques(); ++i) {
      ParticleRenderer* r = s->GetTechnique(i)->GetRender();
      if (auto* b = dynamic_cast<BillboardParticleRenderer*>(r))
        b->GetBuffer()->setTexture(texture ? texture : white_);
      if (auto* rb = dynamic_cast<RibbonParticleRenderer*>(r))
        rb->GetBuffer()->setTexture(texture ? texture : white_);
    }
    return s;
  }
  // One still particle of `colour` and size w x h drawn by a billboard with `render` settings.
  MyParticleSystem* Billboard(const std::string& render, const std::string& emitter, float w,
                              float h, const char* colour = "1 0 0 1") {
    return Show("<P><Technique><render type=\"Billboard\">" + render +
                    "</render><Emitter type=\"Point\"><force_emit>true</force_emit>"
                    "<emission_rate>1</emission_rate><velocity>fixed:0.001</velocity>"
                    "<angle>fixed:0</angle><live_time>fixed:100</live_time>"
                    "<width>fixed:" +
                    std::to_string(w) + "</width><height>fixed:" + std::to_string(h) +
                    "</height><emitter_color>" + colour + "</emitter_color>" + emitter +
                    "</Emitter></Technique></P>",
                32, 32);
  }
  bool Lit(int x, int y) const { return rgbaAt(x, y)[0] > 128 || rgbaAt(x, y)[2] > 128; }

  engine::Texture2D* white_ = nullptr;
  int count_ = 0;
};

TEST_F(ParticleRenderTest, EachModeDrawsItsQuadWhereItsAxesPut) {
  struct Case {
    const char* name;
    std::string render, emitter;
    float w, h;
    std::vector<std::pair<int, int>> lit, dark;
  } cases[] = {
      {"point centre", "", "", 16, 16, {{32, 32}, {25, 25}, {38, 38}}, {{22, 32}, {32, 42}}},
      {"point top_left",
       "<billboard_origin>top_left</billboard_origin>",
       "",
       10,
       20,
       {{27, 22}, {23, 15}},
       {{36, 36}, {20, 32}}},  // extends along -x and -y
      {"oriented_common",
       "<billboard_type>oriented_common</billboard_type>"
       "<billboard_common_dir>0 1 0</billboard_common_dir>",
       "",
       6,
       24,
       {{32, 42}, {32, 22}},
       {{40, 32}, {24, 32}}},
      {"oriented_self",
       "<billboard_type>oriented_self</billboard_type>",
       "<direction>1 0 0</direction>",
       6,
       24,
       {{42, 32}, {22, 32}},
       {{32, 40}, {32, 24}}},
      {"perpendicular_common",
       "<billboard_type>perpendicular_common</billboard_type>",
       "",
       16,
       8,
       {{38, 32}, {26, 33}},
       {{32, 38}, {32, 26}}},
      {"perpendicular_self",
       "<billboard_type>perpendicular_self</billboard_type>",
       "<direction>0 0 1</direction>",
       8,
       16,
       {{32, 38}, {33, 26}},
       {{38, 32}, {26, 32}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MyParticleSystem* s = Billboard(c.render, c.emitter, c.w, c.h);
    frame();
    frame();
    ASSERT_EQ(s->GetTotalActiveNum(), 1);
    for (auto [x, y] : c.lit) EXPECT_TRUE(Lit(x, y)) << x << "," << y;
    for (auto [x, y] : c.dark) EXPECT_FALSE(Lit(x, y)) << x << "," << y;
    scene->removeChild(s);
  }
}

// A csprite frame packed away from its atlas's corner: the quad shows that frame alone, not
// the atlas corner of its size.
TEST_F(ParticleRenderTest, AFramePackedInsideAnAtlasShowsAlone) {
  // Each row red, red, green, green: the frame is the green right half.
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 2; ++i)
    for (std::uint8_t g : {0, 0, 255, 255})
      rgba.insert(rgba.end(), {std::uint8_t(255 - g), g, 0, 255});
  engine::Texture2D* atlas = nearestTexture(rgba, 4, 2);
  MyParticleSystem* s = Billboard("", "", 20, 20, "1 1 1 1");
  auto* r = static_cast<BillboardParticleRenderer*>(s->GetTechnique(0)->GetRender());
  r->GetBuffer()->setSpriteFrame(
      engine::SpriteFrame::createWithTexture(atlas, engine::Rect(2, 0, 2, 2)));
  EXPECT_FLOAT_EQ(r->GetBuffer()->GetTexOffsetU(), 0.5f);
  frame();
  frame();
  for (int x : {25, 32, 39}) {
    EXPECT_GT(rgbaAt(x, 32)[1], 200) << x;
    EXPECT_LT(rgbaAt(x, 32)[0], 40) << x;
  }
}

TEST_F(ParticleRenderTest, TextureIsUprightAndRotationTurnsTheCorners) {
  // Top row red, bottom row blue.
  std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  engine::Texture2D* tex = nearestTexture(rgba, 2, 2);
  MyParticleSystem* s = Show(
      "<P><Technique><render type=\"Billboard\"/><Emitter "
      "type=\"Point\"><force_emit>true</force_emit>"
      "<emission_rate>1</emission_rate><velocity>fixed:0</velocity><live_time>fixed:100</live_time>"
      "<width>fixed:20</width><height>fixed:20</height></Emitter></Technique></P>",
      32, 32, tex);
  frame();
  frame();
  EXPECT_GT(rgbaAt(32, 38)[0], 200);  // upper half red
  EXPECT_GT(rgbaAt(32, 26)[2], 200);  // lower half blue
  // A quarter turn puts the colours side by side.
  s->GetTechnique(0)->GetActiveParticles()[0]->rotation_ = 90.0f;
  frame();
  const bool red_left = rgbaAt(26, 32)[0] > 200 && rgbaAt(38, 32)[2] > 200;
  const bool red_right = rgbaAt(38, 32)[0] > 200 && rgbaAt(26, 32)[2] > 200;
  EXPECT_TRUE(red_left || red_right);
  EXPECT_EQ(rgbaAt(36, 38)[0], rgbaAt(36, 26)[0]);  // one colour down each column
  EXPECT_EQ(rgbaAt(28, 38)[0], rgbaAt(28, 26)[0]);
}

TEST_F(ParticleRenderTest, MaterialOneWithRatioZeroAddsLightMaterialZeroBlends) {
  director->getRenderer()->setClearColor(engine::Color4F(0.2f, 0.2f, 0.2f, 1));
  struct Case {
    const char* render;
    int red, green;
  } cases[] = {
      {"<mat_type>1</mat_type>", 178, 51},  // 0.5 + 0.2, 0.2: additive
      {"<mat_type>0</mat_type><add_power_ratio>0</add_power_ratio>", 153, 25},    // 0.5 + 0.1
      {"<mat_type>1</mat_type><add_power_ratio>0.5</add_power_ratio>", 165, 38},  // halfway
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.render);
    MyParticleSystem* s = Billboard(c.render, "", 16, 16, "1 0 0 0.5");
    frame();
    frame();
    EXPECT_NEAR(rgbaAt(32, 32)[0], c.red, 3);
    EXPECT_NEAR(rgbaAt(32, 32)[1], c.green, 3);
    scene->removeChild(s);
  }
}

// An ETC picture that keeps its alpha in its lower half is drawn by the ETC variant of the
// particle program: colour from the upper half, alpha from the red of the lower one.
TEST_F(ParticleRenderTest, CombinedAlphaTextureUsesTheEtcProgram) {
  using picturefiles::Rgba;
  const Rgba red{255, 0, 0, 255}, white{255, 255, 255, 255}, black{0, 0, 0, 255};
  // Red above; below, opaque on the left half only.
  picturefiles::Bytes file =
      picturefiles::pkm(picturefiles::quadrants(8, 16, red, red, white, black), 8, 16);
  engine::Image img;
  ASSERT_TRUE(img.initWithImageData(file.data(), file.size()));
  engine::Texture2D* etc = engine::Texture2D::createWithImage(&img);
  ASSERT_NE(etc, nullptr);
  ASSERT_TRUE(etc->setCombinedAlpha(true));
  etc->setLinearFilter(false);
  MyParticleSystem* s = Billboard("", "", 16, 16, "1 1 1 1");
  auto* b = static_cast<BillboardParticleRenderer*>(s->GetTechnique(0)->GetRender());
  // As a csprite hands it over: a frame of the picture's upper (colour) half.
  b->GetBuffer()->setSpriteFrame(
      engine::SpriteFrame::createWithTexture(etc, engine::Rect(0, 0, 8, 8)));
  engine::GLProgramCache* cache = director->getRenderer()->getProgramCache();
  ASSERT_NE(b->GetBuffer()->getGLProgramState(), nullptr);
  EXPECT_EQ(b->GetBuffer()->getGLProgramState()->getGLProgram(),
            cache->getGLProgram(ParticleRenderBuffer::kShaderAddBlendEtc));
  frame();
  frame();
  // One half red, the other the black background; never the white of the alpha picture.
  const bool left = rgbaAt(28, 32)[0] > 200 && rgbaAt(36, 32)[0] < 40;
  const bool right = rgbaAt(36, 32)[0] > 200 && rgbaAt(28, 32)[0] < 40;
  EXPECT_TRUE(left || right);
  for (int x : {28, 36})
    for (int y : {26, 38}) EXPECT_LT(rgbaAt(x, y)[1], 40) << x << "," << y;
}

// Material types 2 and up keep the source-alpha blend and whatever program state the buffer
// had: a fresh one draws nothing until it is given one.
TEST_F(ParticleRenderTest, MaterialTwoAndUpKeepTheProgramStateAndBlendBySourceAlpha) {
  MyParticleSystem* s = Billboard("<mat_type>2</mat_type>", "", 16, 16, "1 0 0 0.5");
  ParticleRenderBuffer* buffer =
      static_cast<BillboardParticleRenderer*>(s->GetTechnique(0)->GetRender())->GetBuffer();
  EXPECT_EQ(buffer->getGLProgramState(), nullptr);
  EXPECT_EQ(buffer->getBlendFunc(), engine::BlendFunc::kAlphaNonPremultiplied);
  frame();
  frame();
  EXPECT_LT(rgbaAt(32, 32)[0], 10);

  engine::GLProgramCache* cache = director->getRenderer()->getProgramCache();
  buffer->setGLProgramState(engine::GLProgramState::create(
      cache->getGLProgram(engine::GLProgramCache::kPositionTextureColor)));
  frame();
  EXPECT_NEAR(rgbaAt(32, 32)[0], 128, 3);  // red x 0.5 over black

  // From type 1 to type 3: the particle program stays, the blend goes back to source alpha.
  MyParticleSystem* other = Billboard("<mat_type>1</mat_type>", "", 16, 16);
  ParticleRenderBuffer* b =
      static_cast<BillboardParticleRenderer*>(other->GetTechnique(0)->GetRender())->GetBuffer();
  engine::GLProgramState* particle_state = b->getGLProgramState();
  ASSERT_NE(particle_state, nullptr);
  EXPECT_EQ(b->getBlendFunc(), engine::BlendFunc::kAlphaPremultiplied);
  other->GetTechnique(0)->GetRender()->SetMaterialType(3);
  EXPECT_EQ(b->getGLProgramState(), particle_state);
  EXPECT_EQ(b->getBlendFunc(), engine::BlendFunc::kAlphaNonPremultiplied);
}

TEST_F(ParticleRenderTest, OnlyTheNewestQuotaParticlesAreDrawn) {
  MyParticleSystem* s = Show(
      "<P><Technique><particle_quota>50</particle_quota><render type=\"Billboard\"/>"
      "<Emitter type=\"Point\"><emission_rate>600</emission_rate></Emitter></Technique></P>",
      32, 32);
  frame();
  auto* r = static_cast<BillboardParticleRenderer*>(s->GetTechnique(0)->GetRender());
  std::vector<Particle*> sixty(s->GetTechnique(0)->GetActiveParticles());
  ASSERT_FALSE(sixty.empty());
  while (sixty.size() < 60) sixty.push_back(sixty.back());
  EXPECT_EQ(r->FillVertices(sixty), 50u * 6u);
}

class RibbonTest : public ParticleRenderTest {
 protected:
  // A ribbon technique whose single particle moves along +x at `speed`.
  MyParticleSystem* Trail(const std::string& render, float speed, float life = 0.8f) {
    return Show("<P><Technique><particle_quota>1</particle_quota><render type=\"RibbonTrail\">" +
                    render +
                    "</render><Emitter type=\"Point\"><force_emit>true</force_emit>"
                    "<emission_rate>1</emission_rate><angle>fixed:0</angle><velocity>fixed:" +
                    std::to_string(speed) + "</velocity><live_time>fixed:" + std::to_string(life) +
                    "</live_time></Emitter></Technique></P>",
                4, 32);
  }
  RibbonParticleRenderer* RibbonOf(MyParticleSystem* s) {
    return static_cast<RibbonParticleRenderer*>(s->GetTechnique(0)->GetRender());
  }
};

TEST_F(RibbonTest, ElementsAreDroppedAtTheSpacingBehindTheParticle) {
  MyParticleSystem* s = Trail("", 0);
  RibbonParticleRenderer* r = RibbonOf(s);
  EXPECT_FLOAT_EQ(r->GetElementSpacing(), 2.56f);
  frame();
  frame();
  EXPECT_EQ(r->GetNumChainElements(0), 1);  // standing still: one element, nothing drawn
  EXPECT_EQ(r->GetIndexCount(), 0u);
  Particle* p = s->GetTechnique(0)->GetActiveParticles().at(0);
  const Vec3 head = r->GetChainElement(0, 0).position;
  p->position_.x += 10.0f;  // 10 units from the head element
  frame();
  ASSERT_EQ(r->GetNumChainElements(0), 3);
  EXPECT_NEAR(r->GetChainElement(0, 0).position.x, head.x + 10 - 2.56f, 1e-3);
  EXPECT_NEAR(r->GetChainElement(0, 1).position.x, head.x + 10 - 5.12f, 1e-3);
}

TEST_F(RibbonTest, SettingsAreClampedAndColourFadesOverOneSecond) {
  MyParticleSystem* s = Trail("<ribbon_max_element>300</ribbon_max_element>", 0);
  EXPECT_EQ(RibbonOf(s)->GetElementsPerChain(), 200u);
  for (auto [text, elements, length] : {std::tuple<const char*, unsigned, float>{
                                            "<ribbon_max_element>2</ribbon_max_element>", 5, 128},
                                        {"<ribbon_length>10</ribbon_length>", 50, 32}}) {
    MyParticleSystem* t = Trail(text, 0);
    EXPECT_EQ(RibbonOf(t)->GetElementsPerChain(), elements);
    EXPECT_FLOAT_EQ(RibbonOf(t)->GetTrailLength(), length);
  }
  // Head colour (1, 1, 1, 1) losing (0, 0, 0, 1) per second once the chain has two elements;
  // the oldest element is the tail until the ring fills.
  MyParticleSystem* fading = Trail("", 10, 5.0f);
  RibbonParticleRenderer* r = RibbonOf(fading);
  for (int i = 0; i < 40; ++i) frame();
  ASSERT_GE(r->GetNumChainElements(0), 2);
  auto tail_alpha = [r] { return r->GetChainElement(0, r->GetNumChainElements(0) - 1).colour.a; };
  const float a1 = tail_alpha();
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_NEAR(tail_alpha(), a1 - 30 * 0.016f, 1e-3);
  for (int i = 0; i < 60; ++i) frame();
  EXPECT_FLOAT_EQ(tail_alpha(), 0.0f);
  EXPECT_GT(r->GetChainElement(0, 0).colour.a, 0.7f);  // newest, added within 0.26 s
}

TEST_F(RibbonTest, TrailIsDrawnFadingBehindTheParticleAndShrinksAwayAfterItsLife) {
  MyParticleSystem* s =
      Trail("<ribbon_width>8</ribbon_width><ribbon_length>64</ribbon_length>", 60);
  RibbonParticleRenderer* r = RibbonOf(s);
  for (int i = 0; i < 40; ++i) frame();  // 0.64 s: the particle is near x = 42
  ASSERT_EQ(s->GetTotalActiveNum(), 1);
  const float px = s->GetTechnique(0)->GetActiveParticles()[0]->position_.x + 4;
  EXPECT_GT(r->GetIndexCount(), 0u);
  const int near = static_cast<int>(px) - 4, far = static_cast<int>(px) - 30;
  EXPECT_GT(rgbaAt(near, 32)[0], 150);                 // bright just behind the particle
  EXPECT_GT(rgbaAt(near, 32)[0], rgbaAt(far, 32)[0]);  // dimmer further back
  EXPECT_LT(rgbaAt(near, 40)[0], 20);                  // nothing beside the strip
  for (int i = 0; i < 12; ++i) frame();                // life ends at 0.8 s
  for (int i = 0; i < 25; ++i) frame();                // 0.4 s later the trail is gone
  EXPECT_EQ(s->GetTotalActiveNum(), 0);
  EXPECT_EQ(r->GetNumChainElements(0), 0);
}

// A technique's "diff_group_id" beyond -1..1 draws it in another render group of the game
// scene. Each effect sits under a green sprite in group 62, the system itself in group 60:
// moved to group 65 the red particle shows over the sprite, kept in 60 it stays hidden. A
// system made without a scene and placed in the group later (as a map places its effects)
// takes the scene and moves its technique all the same.
TEST(ParticleRenderGroupTest, DiffGroupIdDrawsTheTechniqueInThatGroup) {
  testsupport::HeadlessDirector host(128, 64, 1.0 / 60);
  ASSERT_NE(host.view(), nullptr);
  engine::Director* director = host.director();
  director->getRenderer()->setClearColor(engine::Color4F(0, 0, 0, 1));
  world::GameScene* scene = world::GameScene::create();
  director->runWithScene(scene);
  ParticleRandom::Seed(1);
  const std::vector<std::uint8_t> rgba(16, 255);
  engine::Texture2D* white = engine::Texture2D::createWithRGBA(rgba.data(), 2, 2);

  auto effect = [&](const std::string& name, int diff, float x, bool placed_later = false) {
    const std::string script =
        "<P><Technique><diff_group_id>" + std::to_string(diff) +
        "</diff_group_id><render type=\"Billboard\"/><Emitter type=\"Point\">"
        "<force_emit>true</force_emit><emission_rate>1</emission_rate>"
        "<velocity>fixed:0.001</velocity><live_time>fixed:100</live_time>"
        "<width>fixed:16</width><height>fixed:16</height><emitter_color>1 0 0 1</emitter_color>"
        "</Emitter></Technique></P>";
    MyParticleSystem* tpl =
        ParticleDataManager::SharedParticleDataMgr()->GetReader()->ParseBuffer(script, name);
    MyParticleSystem* s = MyParticleSystem::CopyData(tpl, placed_later ? nullptr : scene, 60);
    if (placed_later) scene->addToRenderGroup(s, 60);
    s->SetCycle(true);
    s->setPosition(x, 0);
    static_cast<BillboardParticleRenderer*>(s->GetTechnique(0)->GetRender())
        ->GetBuffer()
        ->setTexture(white);
    engine::Sprite* cover = worldtest::solidSprite(worldtest::kGreen, 24, 24);
    cover->setPosition(x, 0);
    scene->addToRenderGroup(cover, 62);
    return s;
  };
  MyParticleSystem* moved = effect("moved", 5, -30);
  effect("kept", 0, 30);
  MyParticleSystem* placed = effect("placed", 5, 0, true);
  // The reader keeps the value, and the wrap of the group id is modulo 256.
  EXPECT_EQ(moved->GetTechnique(0)->GetRenderGroup(60), 65);
  EXPECT_EQ(moved->GetTechnique(0)->GetRenderGroup(253), 2);

  worldtest::Frame shot;
  auto at = [&](float x) {
    const engine::Vec2 p = scene->worldToScreen(x, 0);
    return shot.at(p.x, p.y);
  };
  ASSERT_TRUE(shot.draw(director));
  ASSERT_TRUE(shot.draw(director));
  ASSERT_NE(scene->getRenderGroup(65), nullptr);
  EXPECT_EQ(at(-30), worldtest::kRed);
  EXPECT_EQ(at(30), worldtest::kGreen);
  EXPECT_EQ(placed->GetScene(), scene);
  EXPECT_EQ(at(0), worldtest::kRed);

  // Taken out of the scene, the system no longer draws through its stand-in either.
  moved->removeFromParent();
  ASSERT_TRUE(shot.draw(director));
  EXPECT_EQ(at(-30), worldtest::kGreen);
  ParticleDataManager::PurgeParticleDataMgr();
}

}  // namespace
}  // namespace particle_system
