// 3D entities loaded through the running resource service and the mesh registries' scheduled
// update, drawn headless with the 3D projection and read back pixel by pixel: static meshes,
// skinned meshes posed by keyframe animations, blending of two animations, materials,
// scrolling texture coordinates, textures that arrive through the csprite registry, and meshes
// the entity refuses to draw.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "csprite/csprite_services.h"
#include "csprite/csprite_writer.h"
#include "csprite/res_csprite.h"
#include "csprite/res_csprite_manager.h"
#include "csprite/tex_decoder.h"
#include "engine/base/director.h"
#include "engine/renderer/gl_program.h"
#include "engine/renderer/gl_program_cache.h"
#include "engine/scene/layer_color.h"
#include "engine/scene/node.h"
#include "mesh/animation_state_set.h"
#include "mesh/ent_3d.h"
#include "mesh/mesh_manager.h"
#include "mesh/mesh_services.h"
#include "mesh/skeleton_3d_manager.h"
#include "mesh/skeleton_instance.h"
#include "tests/engine/renderer/picture_files.h"
#include "tests/engine/scene/headless_scene_fixture.h"
#include "tests/mesh/mesh_test_support.h"
#include "tests/resource/resource_test_support.h"
#include "tests/support/frames_until.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr unsigned kClampToEdge = 0x812F;
constexpr std::uint32_t kGreenABGR = 0xFF00FF00u;  // bytes r 0, g 255, b 0, a 255

struct Px {
  int r, g, b;
};
const Px kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};

// A node that draws its entity the way the particle renderer does: PreDraw, then Draw with
// the node's transform when it may be drawn.
struct EntityNode : engine::Node {
  mesh::Ent3D entity;
  float step = -1.0f;  // seconds per PreDraw; negative: the frame's delta
  void draw(engine::Renderer*, const engine::Mat4& t, std::uint32_t) override {
    const float dt = step >= 0.0f ? step : engine::Director::getInstance()->getDeltaTime();
    if (entity.PreDraw(dt)) entity.Draw(t);
  }
};

// Squares of `side` units with their lower left corners at (x, 0), each vertex fully on one
// bone (none when bone is negative), with texture coordinates u0 .. u1 across.
struct Square {
  float x;
  int bone;
  float u0 = 0.25f, u1 = 0.25f;
};
mesh::MeshWriter::SubMesh Squares(const std::vector<Square>& squares, float side,
                                  bool colour = false, std::uint32_t abgr = 0xFFFFFFFFu) {
  mesh::MeshWriter::SubMesh sm;
  sm.material = "Material/Default";
  sm.declaration = mesh::MeshWriter::StandardDeclaration(colour);
  std::vector<meshtest::Vertex> vs;
  for (const Square& s : squares) {
    const auto base = std::uint16_t(vs.size());
    vs.push_back({s.x, 0, 0, s.u0, 0.5f, abgr});
    vs.push_back({s.x + side, 0, 0, s.u1, 0.5f, abgr});
    vs.push_back({s.x, side, 0, s.u0, 0.5f, abgr});
    vs.push_back({s.x + side, side, 0, s.u1, 0.5f, abgr});
    for (std::uint16_t i : {0, 1, 2, 2, 1, 3}) sm.indices.push_back(std::uint16_t(base + i));
    if (s.bone >= 0)
      for (std::uint32_t v = base; v < base + 4u; ++v)
        sm.boneAssignments.push_back({v, std::uint16_t(s.bone), 1.0f});
  }
  sm.vertexCount = std::uint32_t(vs.size());
  sm.vertices = meshtest::VertexBytes(vs, colour);
  return sm;
}

// A keyframe track holding the bone at one pose for the whole animation.
mesh::SkeletonWriter::TrackRecord Hold(std::uint16_t bone, engine::Vec3 translation,
                                       engine::Quaternion rotation = engine::Quaternion()) {
  mesh::SkeletonWriter::KeyFrameRecord k;
  k.translation = translation;
  k.rotation = rotation;
  return {bone, {k}};
}

class Ent3DTest : public scenetest::HeadlessSceneTest, public resourcetest::ServiceFixture {
 protected:
  void SetUp() override {
    HeadlessSceneTest::SetUp();
    director->setProjection(engine::Director::Projection::k3D);
    // As the application does: the registries' update runs with the director's scheduler.
    engine::Director::registerService("MeshServices", mesh::startMeshServices,
                                      mesh::stopMeshServices);
    csprite::startCspriteServices();
    std::vector<std::uint8_t> white(4 * 4 * 4, 255);
    white_ = nearestTexture(white, 4, 4);
    white_->retain();
    // Left half red, right half blue.
    std::vector<std::uint8_t> halves;
    for (int i = 0; i < 4; ++i) halves.insert(halves.end(), {255, 0, 0, 255, 0, 0, 255, 255});
    halves_ = nearestTexture(halves, 2, 2);
    halves_->retain();
  }
  void TearDown() override {
    // The service runs on the director's scheduler: it stops before the director goes.
    service->Stop();
    white_->release();
    halves_->release();
    // The entities let their pictures go, and the pictures leave while the GL context lives.
    scene->removeAllChildren();
    csprite::stopCspriteServices();
    csprite::ResCspriteManager::releaseInstance();
    csprite::TexDecoder::releaseInstance();
    HeadlessSceneTest::TearDown();
    engine::Director::unregisterService("MeshServices");
    mesh::MeshManager::releaseInstance();
    mesh::Skeleton3DManager::releaseInstance();
  }

  void Write(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(testsupport::writeFile(assets.file(name), bytes));
  }
  // "models/<stem>.mesh" linking "<stem>.skeleton" beside it.
  void WriteModel(const std::string& stem, mesh::MeshWriter mw, const mesh::SkeletonWriter& sw) {
    mw.skeletonLink = stem + ".skeleton";
    Write("models/" + stem + ".mesh", mw.Write());
    Write("models/" + stem + ".skeleton", sw.Write());
  }
  // Bones 0 .. n - 1 at the origin.
  static mesh::SkeletonWriter Bones(std::uint16_t n) {
    mesh::SkeletonWriter sw;
    sw.bones.resize(n);
    for (std::uint16_t h = 0; h < n; ++h) sw.bones[h].handle = h;
    return sw;
  }
  EntityNode* AddEntity(const char* meshName, float x, float y) {
    auto* node = new EntityNode;
    node->autorelease();
    node->setPosition(x, y);
    node->entity.setTexture(white_);
    node->entity.SetBlendColor(engine::Color4F(1, 0, 0, 1));
    if (meshName) node->entity.SetMesh(meshName);
    scene->addChild(node);
    return node;
  }
  // Draws frames until `done` holds; false after a bound of frames and time.
  bool FramesUntil(const std::function<bool()>& done) {
    return testsupport::framesUntil([this] { frame(); }, done);
  }
  // An entity drawable with its buffers made: waits for it, then draws one frame more.
  bool Loaded(EntityNode* node) {
    const bool ok = FramesUntil(
        [&] { return node->entity.GetVertexBufferName() != 0 && node->entity.PreDraw(0.0f); });
    frame();
    return ok;
  }

  Px at(int x, int y) const {
    const std::uint8_t* p = rgbaAt(x, y);
    return Px{p[0], p[1], p[2]};
  }
  ::testing::AssertionResult Is(int x, int y, const Px& want) const {
    const Px p = at(x, y);
    if (std::abs(p.r - want.r) <= 3 && std::abs(p.g - want.g) <= 3 && std::abs(p.b - want.b) <= 3)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << x << ", " << y << ") is " << p.r << "," << p.g << "," << p.b << ", want "
           << want.r << "," << want.g << "," << want.b;
  }

  engine::Texture2D* white_ = nullptr;
  engine::Texture2D* halves_ = nullptr;
};

TEST_F(Ent3DTest, AStaticMeshDrawsFromStaticBuffersOnceReady) {
  mesh::MeshWriter mw;
  mw.submeshes.push_back(Squares({{0, -1}}, 16));
  Write("models/box.mesh", mw.Write());
  EntityNode* node = AddEntity("models/box.mesh", 24, 24);
  mesh::Ent3D& e = node->entity;
  EXPECT_FALSE(e.PreDraw(0.0f));  // still loading
  ASSERT_TRUE(Loaded(node));
  EXPECT_EQ(e.GetSkeleton(), nullptr);
  EXPECT_EQ(e.GetShaderProgram()->getName(), "ShaderModelBlendNC");
  EXPECT_GE(e.GetBlendColorLocation(), 0);
  EXPECT_GE(e.GetUvOffsetLocation(), 0);
  EXPECT_TRUE(Is(32, 32, kRed));  // node at 24..40 in both axes
  EXPECT_TRUE(Is(20, 32, kBlack));
  EXPECT_TRUE(Is(44, 32, kBlack));
  EXPECT_EQ(director->getDrawCalls(), 1u);
  EXPECT_EQ(director->getDrawnVertices(), 4u);

  // Uploaded once: moving the mesh's own vertices afterwards does not move the picture.
  std::uint8_t* v = e.GetMesh()->GetVertexBuffer();
  for (std::uint32_t i = 0; i < e.GetMesh()->GetVertexCount(); ++i) {
    const float far = 100.0f;
    std::memcpy(v + i * e.GetMesh()->GetVertexSize(), &far, sizeof(far));
  }
  frame();
  EXPECT_TRUE(Is(32, 32, kRed));

  // A graphics error is logged with where it was seen, and the entity goes on drawing.
  {
    testsupport::LogCapture log;
    glEnable(0x1234);  // raises GL_INVALID_ENUM
    frame();
    EXPECT_TRUE(log.mentions("OpenGL error 0x0500 in "))
        << (log.lines().empty() ? "" : log.lines()[0]);
    EXPECT_TRUE(log.mentions(" DrawNow "));
    EXPECT_TRUE(Is(32, 32, kRed));
  }

  // Another mesh: the buffers of the old one go at once, and nothing is drawn until it loads.
  e.SetMesh("models/missing.mesh");
  EXPECT_EQ(e.GetVertexBufferName(), 0u);
  frame();
  EXPECT_TRUE(Is(32, 32, kBlack));
}

TEST_F(Ent3DTest, TheColourProgramMultipliesVertexColourTextureAndBlendColour) {
  mesh::MeshWriter mw;
  mw.submeshes.push_back(Squares({{0, -1}}, 16, true, kGreenABGR));
  Write("models/green.mesh", mw.Write());
  EntityNode* node = AddEntity("models/green.mesh", 24, 24);
  node->entity.SetBlendColor(engine::Color4F(1, 1, 1, 1));
  ASSERT_TRUE(Loaded(node));
  EXPECT_EQ(node->entity.GetShaderProgram()->getName(), "ShaderModelBlend");
  EXPECT_TRUE(Is(32, 32, kGreen));
  node->entity.SetBlendColor(engine::Color4F(0, 0.5f, 0, 1));
  frame();
  EXPECT_TRUE(Is(32, 32, Px{0, 128, 0}));
}

// A two-bone bar bent by a keyframe track. Bone 0 holds the left half; bone 1 (binding pose
// at the joint, x = 16) takes the right end, and the animation "bend" turns it from 0 to 90
// degrees about z there over its 0.25 seconds.
TEST_F(Ent3DTest, ASkinnedBarIsBentByItsAnimation) {
  mesh::MeshWriter mw;
  mesh::MeshWriter::SubMesh sm;
  sm.material = "Material/Bar";
  sm.declaration = mesh::MeshWriter::StandardDeclaration(true);
  std::vector<meshtest::Vertex> vs;
  for (float x : {0.0f, 16.0f, 32.0f})
    for (float y : {-4.0f, 4.0f}) vs.push_back({x, y, 0, 0.5f, 0.5f, kGreenABGR});
  sm.vertexCount = 6;
  sm.vertices = meshtest::VertexBytes(vs, true);
  sm.indices = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
  sm.boneAssignments = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {4, 1, 1}, {5, 1, 1}};
  mw.submeshes.push_back(sm);
  mesh::SkeletonWriter sw = Bones(2);
  sw.bones[1].position = engine::Vec3(16, 0, 0);
  const auto quarter = engine::Quaternion::fromAxisAngle(engine::Vec3(0, 0, 1), float(M_PI / 2));
  mesh::SkeletonWriter::TrackRecord bend = Hold(1, engine::Vec3(16, 0, 0));
  bend.keyframes.push_back(bend.keyframes[0]);
  bend.keyframes[1].time = 0.25f;
  bend.keyframes[1].rotation = quarter;
  sw.animations.push_back({"bend", 0.25f, {bend}});
  WriteModel("bar", mw, sw);

  EntityNode* node = AddEntity("models/bar.mesh", 16, 24);
  mesh::Ent3D& e = node->entity;
  e.SetBlendColor(engine::Color4F(1, 1, 1, 1));
  ASSERT_TRUE(Loaded(node));
  ASSERT_NE(e.GetSkeletonInstance(), nullptr);
  EXPECT_EQ(e.GetBoneCount(), 2);
  // No animation enabled: the binding pose, a straight bar over x 16 .. 48, y 20 .. 28.
  EXPECT_TRUE(Is(24, 24, kGreen));
  EXPECT_TRUE(Is(44, 24, kGreen));
  EXPECT_TRUE(Is(32, 36, kBlack));

  // Not looping: the time stops at the length, where the keyframe holds the turn exactly.
  ASSERT_TRUE(e.SetAnimationEnable("bend", true, false));
  frame();
  EXPECT_TRUE(Is(44, 24, kGreen));  // one frame in, barely turned
  ASSERT_TRUE(
      FramesUntil([&] { return e.GetAnimationStateSet()->getAnimationState("bend")->hasEnded(); }));
  frame();
  // The right end now stands up from the joint: local (16, 0 .. 16) is screen (32, 24 .. 40).
  EXPECT_TRUE(Is(24, 24, kGreen));  // the left half does not move
  EXPECT_TRUE(Is(32, 36, kGreen));
  EXPECT_TRUE(Is(44, 24, kBlack));
  // The skinned copy went to the GPU, the mesh's own vertices are untouched.
  EXPECT_FLOAT_EQ(meshtest::FloatAt(e.GetMesh()->GetVertexBuffer() + 4 * 24), 32.0f);
  EXPECT_NEAR(meshtest::FloatAt(e.GetSkeletonInstance()->GetVertexBuffer() + 4 * 24 + 4), 16.0f,
              1e-4);
}

// Three squares on bones 0, 1 and 2 (bones at the origin, so a held translation moves its
// square by exactly that much at weight 1). "lift" raises bone 1 by 32, "push" raises bone 2 by
// 32 with a blend mask of 0.5 on bone 2. Both enabled with weight 1: the weights sum to 2, so
// each is applied with 0.5: bone 1 rises 16, bone 2 rises 0.5 x 0.5 x 32 = 8.
TEST_F(Ent3DTest, TwoEnabledAnimationsShareTheirWeightAndTheBlendMaskScalesItsBone) {
  mesh::MeshWriter mw;
  mw.submeshes.push_back(Squares({{0, 0}, {16, 1}, {32, 2}}, 8));
  mesh::SkeletonWriter sw = Bones(3);
  sw.animations.push_back({"lift", 1.0f, {Hold(1, engine::Vec3(0, 32, 0))}});
  sw.animations.push_back({"push", 1.0f, {Hold(2, engine::Vec3(0, 32, 0))}});
  WriteModel("trio", mw, sw);

  EntityNode* node = AddEntity("models/trio.mesh", 8, 8);
  mesh::Ent3D& e = node->entity;
  // Both asked for before the skeleton is there.
  EXPECT_TRUE(e.SetAnimationEnable("lift", true, true));
  EXPECT_TRUE(e.SetAnimationEnable("push", true, true));
  node->step = 0.0f;
  ASSERT_TRUE(FramesUntil([&] { return e.GetAnimationStateSet() != nullptr; }));
  mesh::AnimationState* push = e.GetAnimationStateSet()->getAnimationState("push");
  push->createBlendMask(3, 1.0f);
  push->setBlendMaskEntry(2, 0.5f);
  ASSERT_TRUE(Loaded(node));
  EXPECT_EQ(e.GetAnimationStateSet()->getEnabledAnimationStates().size(), 2u);

  EXPECT_TRUE(Is(12, 12, kRed));  // bone 0: not animated
  EXPECT_TRUE(Is(28, 28, kRed));  // bone 1: 8 + 16 .. 8 + 24
  EXPECT_TRUE(Is(28, 12, kBlack));
  EXPECT_TRUE(Is(28, 44, kBlack));  // where weight 1 would have put it
  EXPECT_TRUE(Is(44, 20, kRed));    // bone 2: 8 + 8 .. 8 + 16
  EXPECT_TRUE(Is(44, 28, kBlack));  // where the mask's absence would have put it
  EXPECT_TRUE(Is(44, 12, kBlack));
}

// Weights given before the skeleton arrives blend the two animations by them: "lift" at 0.75
// raises bone 1 by 24, "push" at 0.25 raises bone 2 by 8 (the weights sum to 1: unscaled). A
// weight set later goes to the state at once.
TEST_F(Ent3DTest, AnimationWeightsGivenEarlyBlendTheAnimations) {
  mesh::MeshWriter mw;
  mw.submeshes.push_back(Squares({{0, 0}, {16, 1}, {32, 2}}, 8));
  mesh::SkeletonWriter sw = Bones(3);
  sw.animations.push_back({"lift", 1.0f, {Hold(1, engine::Vec3(0, 32, 0))}});
  sw.animations.push_back({"push", 1.0f, {Hold(2, engine::Vec3(0, 32, 0))}});
  WriteModel("duo", mw, sw);

  EntityNode* node = AddEntity("models/duo.mesh", 8, 8);
  mesh::Ent3D& e = node->entity;
  e.SetAnimationWeight("lift", 0.75f);
  e.SetAnimationWeight("push", 0.25f);
  EXPECT_TRUE(e.SetAnimationEnable("lift", true, true));
  EXPECT_TRUE(e.SetAnimationEnable("push", true, true));
  node->step = 0.0f;
  ASSERT_TRUE(Loaded(node));
  EXPECT_TRUE(Is(12, 12, kRed));    // bone 0: not animated
  EXPECT_TRUE(Is(28, 36, kRed));    // bone 1: 8 + 24 .. 8 + 32
  EXPECT_TRUE(Is(28, 28, kBlack));  // where an even share would have put it
  EXPECT_TRUE(Is(44, 20, kRed));    // bone 2: 8 + 8 .. 8 + 16
  EXPECT_TRUE(Is(44, 28, kBlack));

  e.SetAnimationWeight("push", 0.5f);
  EXPECT_FLOAT_EQ(e.GetAnimationStateSet()->getAnimationState("push")->getWeight(), 0.5f);
  EXPECT_FLOAT_EQ(e.GetAnimationStateSet()->getAnimationState("lift")->getWeight(), 0.75f);
}

TEST_F(Ent3DTest, AnAnimationAskedForBeforeItsSkeletonIsEnabledWithItsLoopFlag) {
  mesh::MeshWriter mw;
  mw.submeshes.push_back(Squares({{0, 0}}, 8));
  mesh::SkeletonWriter sw = Bones(1);
  sw.animations.push_back({"idle", 2.0f, {Hold(0, engine::Vec3(0, 0, 0))}});
  sw.animations.push_back({"walk", 2.0f, {Hold(0, engine::Vec3(0, 0, 0))}});
  WriteModel("one", mw, sw);

  EntityNode* node = AddEntity("models/one.mesh", 8, 8);
  mesh::Ent3D& e = node->entity;
  EXPECT_FALSE(e.SetAnimationEnable("walk", false, true));  // never asked for
  EXPECT_TRUE(e.SetAnimationEnable("idle", true, false));
  EXPECT_TRUE(e.SetAnimationEnable("ghost", true, true));  // no such animation: only recorded
  node->step = 0.0f;
  ASSERT_TRUE(Loaded(node));
  const mesh::AnimationStateSet* set = e.GetAnimationStateSet();
  const mesh::AnimationState* idle = set->getAnimationState("idle");
  ASSERT_NE(idle, nullptr);
  EXPECT_TRUE(idle->getEnabled());
  EXPECT_FALSE(idle->getLoop());
  EXPECT_FALSE(set->getAnimationState("walk")->getEnabled());
  EXPECT_EQ(set->getEnabledAnimationStates().size(), 1u);

  // Advancing and resetting touch the requested animations only.
  e.UpdateEnabledAnimations(0.5f);
  e.UpdateEnabledAnimations(0.25f);
  EXPECT_FLOAT_EQ(idle->getTimePosition(), 0.75f);
  EXPECT_FLOAT_EQ(set->getAnimationState("walk")->getTimePosition(), 0.0f);
  e.ResetData();
  EXPECT_FLOAT_EQ(idle->getTimePosition(), 0.0f);

  EXPECT_TRUE(e.SetAnimationEnable("idle", false, false));
  EXPECT_FALSE(idle->getEnabled());
  EXPECT_EQ(e.GetRequestedAnimations().count("idle"), 0u);
  EXPECT_FALSE(e.SetAnimationEnable("idle", false, false));
}

TEST_F(Ent3DTest, MaterialTypeOneDrawsAdditivelyAndZeroBlendsNormally) {
  mesh::MeshWriter mw;
  mw.submeshes.push_back(Squares({{0, -1}}, 16));
  Write("models/glass.mesh", mw.Write());
  scene->addChild(engine::LayerColor::create(engine::Color4B(0, 0, 255, 255), 64, 64));
  EntityNode* normal = AddEntity("models/glass.mesh", 8, 24);
  EntityNode* additive = AddEntity("models/glass.mesh", 40, 24);
  for (EntityNode* n : {normal, additive}) n->entity.SetBlendColor(engine::Color4F(1, 0, 0, 0.5f));
  normal->entity.SetMaterialType(mesh::kMaterialNormal);
  additive->entity.SetMaterialType(mesh::kMaterialAdditive);
  EXPECT_EQ(additive->entity.getBlendFunc(), engine::BlendFunc::kAdditive);
  ASSERT_TRUE(Loaded(normal));
  ASSERT_TRUE(Loaded(additive));
  EXPECT_TRUE(Is(16, 32, Px{128, 0, 128}));  // half red over blue
  EXPECT_TRUE(Is(48, 32, Px{128, 0, 255}));  // half red added to blue
  EXPECT_TRUE(Is(32, 32, kBlue));
}

TEST_F(Ent3DTest, TheTextureOffsetScrollsAndTheWrapModesDecideBeyondTheEdge) {
  // Texture coordinates 0.1 .. 0.4 sit in the red half; +0.5 in the blue half; +1 wraps back
  // to red when repeating and stays on the blue edge texel when clamped.
  mesh::MeshWriter mw;
  mw.submeshes.push_back(Squares({{0, -1, 0.1f, 0.4f}}, 16));
  Write("models/scroll.mesh", mw.Write());
  EntityNode* node = AddEntity("models/scroll.mesh", 24, 24);
  mesh::Ent3D& e = node->entity;
  e.setTexture(halves_);
  e.SetBlendColor(engine::Color4F(1, 1, 1, 1));
  ASSERT_TRUE(Loaded(node));
  struct Case {
    float u;
    bool clamp;
    Px want;
  } cases[] = {{0.0f, false, kRed}, {0.5f, false, kBlue}, {1.0f, false, kRed}, {1.0f, true, kBlue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "u offset " << c.u << (c.clamp ? " clamped" : ""));
    e.SetTextureOffset(c.u, 0.0f);
    if (c.clamp) e.SetWrapMode(kClampToEdge, kClampToEdge);
    frame();
    EXPECT_TRUE(Is(32, 32, c.want));
  }
}

// The material texture comes from the csprite registry: a csprite file (through the texture
// decoder) whose picture is red on the left and blue on the right, then a single green PNG.
TEST_F(Ent3DTest, TheMaterialTextureArrivesThroughTheCspriteRegistry) {
  using picturefiles::Rgba;
  const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255};
  csprite::CspriteWriter cw;
  csprite::CspriteWriter::Image img;
  img.colour = picturefiles::png(picturefiles::quadrants(4, 4, red, blue, red, blue), 4, 4, 4);
  cw.images.push_back(img);
  csprite::CspriteWriter::Sprite sprite;
  sprite.name = "main";
  sprite.frames.push_back({});
  sprite.frames[0].width = sprite.frames[0].height = 4;
  cw.sprites.push_back(sprite);
  const std::vector<std::uint8_t> file = cw.write();
  const std::vector<std::uint8_t> png =
      picturefiles::png(picturefiles::quadrants(4, 4, green, green, green, green), 4, 4, 4);
  Write("textures/halves.csprite", std::string(file.begin(), file.end()));
  Write("textures/green.png", std::string(png.begin(), png.end()));
  mesh::MeshWriter mw;
  mw.submeshes.push_back(Squares({{0, -1}}, 16));  // samples u = 0.25: the red half
  Write("models/tex.mesh", mw.Write());

  EntityNode* node = AddEntity("models/tex.mesh", 24, 24);
  mesh::Ent3D& e = node->entity;
  e.setTexture(nullptr);
  e.SetBlendColor(engine::Color4F(1, 1, 1, 1));
  e.SetMaterialTexture("textures/halves.csprite");
  csprite::ResCsprite* halves = e.GetTextureResource();
  ASSERT_NE(halves, nullptr);
  EXPECT_EQ(halves->GetReferenceCount(), 1u);  // the entity's
  EXPECT_EQ(e.getTexture(), nullptr);          // not before the registry hands it over
  ASSERT_TRUE(FramesUntil([&] { return e.getTexture() != nullptr && e.PreDraw(0.0f); }));
  frame();
  EXPECT_EQ(e.getTexture(), halves->GetFirstTexture2D());
  EXPECT_TRUE(Is(32, 32, kRed));
  // The entity's wrap modes reach the registry's texture: u 1.25 repeats into the red half.
  e.SetTextureOffset(0.5f, 0.0f);
  frame();
  EXPECT_TRUE(Is(32, 32, kBlue));
  e.SetTextureOffset(1.0f, 0.0f);
  frame();
  EXPECT_TRUE(Is(32, 32, kRed));
  e.SetTextureOffset(0.0f, 0.0f);

  // Another picture: the old resource is let go at once, with the texture taken from it (the
  // registry may free that picture), and the new one is drawn when it arrives.
  halves->retain();
  e.SetMaterialTexture("textures/green.png");
  EXPECT_EQ(halves->GetReferenceCount(), 1u);  // only the test's now
  halves->release();
  EXPECT_EQ(e.getTexture(), nullptr);
  ASSERT_TRUE(FramesUntil([&] { return e.getTexture() != nullptr; }));
  frame();
  EXPECT_TRUE(Is(32, 32, kGreen));

  // A picture that does not load leaves the entity without a texture.
  e.SetMaterialTexture("textures/absent.png");
  csprite::ResCsprite* absent = e.GetTextureResource();
  ASSERT_TRUE(FramesUntil([&] { return absent->GetState() == resource::ResObj::kFailed; }));
  frame();
  EXPECT_EQ(e.getTexture(), nullptr);

  // A texture the owner sets itself stays when the entity lets its resource go.
  e.SetMaterialTexture("textures/green.png");
  ASSERT_TRUE(FramesUntil([&] { return e.getTexture() != nullptr; }));
  e.setTexture(halves_);
  e.SetMaterialTexture("");
  EXPECT_EQ(e.GetTextureResource(), nullptr);
  EXPECT_EQ(e.getTexture(), halves_);
}

TEST_F(Ent3DTest, SettingTheSameProgramAgainKeepsItsUniformLocations) {
  mesh::MeshWriter mw;
  mw.submeshes.push_back(Squares({{0, -1}}, 16));
  Write("models/p.mesh", mw.Write());
  EntityNode* node = AddEntity("models/p.mesh", 24, 24);
  mesh::Ent3D& e = node->entity;
  ASSERT_TRUE(Loaded(node));
  engine::GLProgram* model = e.GetShaderProgram();
  const int blend = e.GetBlendColorLocation();
  const int uv = e.GetUvOffsetLocation();
  e.SetShaderProgram(model);
  EXPECT_EQ(e.GetShaderProgram(), model);
  EXPECT_EQ(e.GetBlendColorLocation(), blend);
  EXPECT_EQ(e.GetUvOffsetLocation(), uv);
  // A program without those uniforms has neither; going back finds them again.
  engine::GLProgram* plain = director->getRenderer()->getProgramCache()->getGLProgram(
      engine::GLProgramCache::kPositionTextureColor);
  e.SetShaderProgram(plain);
  EXPECT_EQ(e.GetBlendColorLocation(), -1);
  EXPECT_EQ(e.GetUvOffsetLocation(), -1);
  e.SetShaderProgram(model);
  EXPECT_EQ(e.GetBlendColorLocation(), blend);
  EXPECT_EQ(e.GetUvOffsetLocation(), uv);
}

// A mesh or skeleton that did not load, and mesh files whose data the draw would read past,
// leave the entity without buffers: it draws nothing (and says why for a file it refuses).
TEST_F(Ent3DTest, AMeshItCannotDrawLeavesTheEntityWithoutBuffers) {
  mesh::MeshWriter no_texcoords;
  no_texcoords.submeshes.push_back(Squares({{0, -1}}, 16));
  {
    // Positions only: 12-byte vertices.
    mesh::MeshWriter::SubMesh& sm = no_texcoords.submeshes[0];
    sm.declaration.resize(1);
    std::vector<std::uint8_t> positions;
    for (std::size_t v = 0; v < sm.vertexCount; ++v)
      positions.insert(positions.end(), sm.vertices.begin() + long(v * 20),
                       sm.vertices.begin() + long(v * 20 + 12));
    sm.vertices = positions;
  }
  mesh::MeshWriter orphan;  // its skeleton file does not exist
  orphan.submeshes.push_back(Squares({{0, 0}}, 16));
  orphan.skeletonLink = "nowhere.skeleton";
  Write("models/no_texcoords.mesh", no_texcoords.Write());
  Write("models/orphan.mesh", orphan.Write());

  struct Case {
    const char* mesh;
    bool predraw;     // a ready mesh without a skeleton may be drawn (and draws nothing)
    const char* log;  // a fragment of the line the refusal logs, or null
  } cases[] = {
      {"models/absent.mesh", false, nullptr},
      {"models/orphan.mesh", false, nullptr},
      {"models/no_texcoords.mesh", true,
       "Ent3D: mesh \"models/no_texcoords.mesh\" has 12-byte vertices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mesh);
    testsupport::LogCapture log;
    EntityNode* node = AddEntity(c.mesh, 24, 24);
    mesh::Ent3D& e = node->entity;
    ASSERT_TRUE(FramesUntil([&] {
      const resource::ResObj* m = e.GetMesh();
      const resource::ResObj* s = e.GetSkeleton();
      return m->IsInAir() && (m->GetState() != resource::ResObj::kReady ||
                              !e.GetMesh()->HasSkeleton() || (s && s->IsInAir()));
    }));
    frame();
    EXPECT_EQ(e.GetVertexBufferName(), 0u);
    EXPECT_TRUE(Is(32, 32, kBlack));
    EXPECT_EQ(director->getDrawCalls(), 0u);
    if (c.log) {
      EXPECT_TRUE(log.mentions(c.log));
    }
    EXPECT_EQ(e.PreDraw(0.0f), c.predraw);
    node->removeFromParent();
  }
}

}  // namespace
