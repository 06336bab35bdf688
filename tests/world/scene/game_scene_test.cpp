// The game scene: cameras, render groups with their depth order, coordinate conversions,
// immediate and deferred picking, drawn headless and read back.
#include "world/scene/game_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/director.h"
#include "engine/renderer/renderer.h"
#include "engine/script/script_engine.h"
#include "tests/engine/script/script_test_support.h"
#include "tests/support/headless_director.h"
#include "tests/support/log_capture.h"
#include "tests/world/scene/scene_pixels.h"
#include "world/lua_world.h"
#include "world/scene/camera.h"
#include "world/scene/render_group.h"

namespace {

using engine::Vec2;
using world::Camera;
using world::GameScene;
using world::RenderGroup;
using worldtest::kBlack;
using worldtest::kBlue;
using worldtest::kGreen;
using worldtest::kRed;

constexpr int kWidth = 960;
constexpr int kHeight = 640;

class GameSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<testsupport::HeadlessDirector>(kWidth, kHeight, 1.0 / 60);
    ASSERT_NE(host->view(), nullptr);
    director = host->director();
    director->getRenderer()->setClearColor(engine::Color4F(0, 0, 0, 1));
    scene = GameScene::create();
    director->runWithScene(scene);
  }
  void TearDown() override {
    engine::ScriptEngine::destroyInstance();
    host.reset();
  }
  void frame() { ASSERT_TRUE(shot.draw(director)); }
  // The pixel under a world point, in the frame last drawn.
  worldtest::Px world(float x, float y) const {
    const Vec2 s = scene->worldToScreen(x, y);
    return shot.at(s.x, s.y);
  }

  std::unique_ptr<testsupport::HeadlessDirector> host;
  engine::Director* director = nullptr;
  GameScene* scene = nullptr;
  worldtest::Frame shot;
};

TEST(CameraTest, ViewMatrixFollowsEyeOffsetAndOrientation) {
  testsupport::HeadlessDirector host(64, 64, 1.0 / 60);
  Camera* cam = Camera::create();
  EXPECT_FLOAT_EQ(cam->getEye().z, host.director()->getZEye());
  EXPECT_TRUE(cam->isDirty());

  cam->setEye(engine::Vec3(100, 50, 0));
  cam->setOffset(Vec2(-10, 5));
  const engine::Mat4& v = cam->getViewMatrix();
  EXPECT_TRUE(cam->getUpdateFlag());
  EXPECT_FALSE(cam->isDirty());
  // The eye plus offset lands on the origin.
  const Vec2 origin = v.transformPoint(Vec2(90, 55));
  EXPECT_NEAR(origin.x, 0.0f, 1e-4f);
  EXPECT_NEAR(origin.y, 0.0f, 1e-4f);

  // Rolled a quarter turn: the view turns the world the other way.
  cam->setOffset(Vec2());
  cam->setEye(engine::Vec3());
  cam->roll(float(M_PI / 2));
  const Vec2 p = cam->getViewMatrix().transformPoint(Vec2(1, 0));
  EXPECT_NEAR(p.x, 0.0f, 1e-5f);
  EXPECT_NEAR(p.y, -1.0f, 1e-5f);

  // setViewMatrix gives back the eye and the orientation it was built from.
  Camera* other = Camera::create();
  cam->setEye(engine::Vec3(30, -40, 7));
  other->setViewMatrix(cam->getViewMatrix());
  EXPECT_TRUE(other->getUpdateFlag());
  const engine::Mat4 again =
      Camera::viewMatrixOf(engine::Vec3(30, -40, 7), other->getOrientation());
  EXPECT_TRUE(again.fuzzyEquals(cam->getViewMatrix(), 1e-4f));
}

TEST(CameraTest, SetEyeXYWithinEpsilonLeavesTheCameraClean) {
  testsupport::HeadlessDirector host(64, 64, 1.0 / 60);
  Camera* cam = Camera::create();
  cam->setEyeXY(12, 34);
  cam->getViewMatrix();
  EXPECT_FALSE(cam->isDirty());
  cam->setEyeXY(12, 34);
  cam->setEyeXY(12.0f + 1e-8f, 34);
  EXPECT_FALSE(cam->isDirty());
  cam->setEyeXY(12.5f, 34);
  EXPECT_TRUE(cam->isDirty());
}

TEST_F(GameSceneTest, PresetGroupsAndTheirSettings) {
  struct Row {
    int id;
    bool sort;
    int depth;
    bool ui;
  };
  const Row rows[] = {{30, false, 0, false}, {100, true, 0, true},  {101, true, 0, true},
                      {91, false, 1, false}, {40, false, 0, false}, {55, true, 1, false}};
  scene->ensureRenderGroup(55);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    RenderGroup* g = scene->getRenderGroup(r.id);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->isSortChildren(), r.sort);
    EXPECT_EQ(g->getGroupDepthMode(), r.depth);
    EXPECT_EQ(g->getCamera(), r.ui ? scene->getUICamera() : nullptr);
    EXPECT_EQ(g->getLocalZOrder(), r.id);
    EXPECT_EQ(g->getTag(), r.id);
  }
  EXPECT_EQ(scene->getChildrenCount(), 6u);
  EXPECT_EQ(scene->getRenderGroup(77), nullptr);
}

TEST_F(GameSceneTest, AGroupTakenOutOfTheSceneStaysUsable) {
  // A node's parent is its group, so a script can reach a group and remove it; the scene's
  // map of groups then pointed at a freed group.
  engine::Node* node = engine::Node::create();
  scene->addToRenderGroup(node, 55);
  node->getParent()->removeFromParent();
  frame();
  EXPECT_EQ(scene->getChildrenCount(), 5u);
  engine::Node* other = engine::Node::create();
  scene->addToRenderGroup(other, 55);  // the group comes back with its nodes
  EXPECT_EQ(scene->getChildrenCount(), 6u);
  EXPECT_EQ(other->getParent(), node->getParent());
  frame();
}

TEST_F(GameSceneTest, PlainAddChildIsRefusedWithALogLine) {
  testsupport::LogCapture log;
  scene->addChild(engine::Node::create());
  scene->addChild(engine::Node::create(), 3, 4);
  EXPECT_EQ(scene->getChildrenCount(), 5u);
  EXPECT_EQ(
      log.lines(),
      std::vector<std::string>(
          2, "GameScene::addChild is not avaliable, please call GameScene::addToRenderGroup"));
}

TEST_F(GameSceneTest, CoordinateConversionsOfTheVisibleRectangle) {
  // Eye at the middle of (500, 300, 960, 640).
  scene->getCamera()->setEyeXY(980, 620);
  EXPECT_EQ(scene->GetVisibleWorldRect().size.width, 16383.0f);  // nothing drawn yet
  frame();
  const engine::Rect r = scene->GetVisibleWorldRect();
  EXPECT_FLOAT_EQ(r.origin.x, 500);
  EXPECT_FLOAT_EQ(r.origin.y, 300);
  EXPECT_FLOAT_EQ(r.size.width, 960);
  EXPECT_FLOAT_EQ(r.size.height, 640);

  struct Case {
    const char* name;
    Vec2 (GameScene::*fn)(float, float) const;
    Vec2 in, out;
  };
  const Case cases[] = {
      {"screenToWorld", &GameScene::screenToWorld, {0, 0}, {500, 940}},
      {"worldToScreen", &GameScene::worldToScreen, {500, 940}, {0, 0}},
      {"worldToScreen", &GameScene::worldToScreen, {980, 620}, {480, 320}},
      {"screenToUI", &GameScene::screenToUI, {0, 0}, {-480, 320}},
      {"uiToScreen", &GameScene::uiToScreen, {-480, 320}, {0, 0}},
      {"worldToUI", &GameScene::worldToUI, {980, 620}, {0, 0}},
      {"uiToWorld", &GameScene::uiToWorld, {100, -50}, {1080, 570}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec2 got = (scene->*c.fn)(c.in.x, c.in.y);
    EXPECT_NEAR(got.x, c.out.x, 1e-3f);
    EXPECT_NEAR(got.y, c.out.y, 1e-3f);
  }
  // The UI camera moves the UI coordinates.
  scene->getUICamera()->setEyeXY(10, 20);
  EXPECT_NEAR(scene->screenToUI(480, 320).x, 10, 1e-3f);
  EXPECT_NEAR(scene->screenToUI(480, 320).y, 20, 1e-3f);

  // GetNewVisibleRect follows the eye before the next frame does.
  scene->getCamera()->setEyeXY(1000, 700);
  const engine::Rect moved = scene->GetNewVisibleRect();
  EXPECT_FLOAT_EQ(moved.origin.x, 520);
  EXPECT_FLOAT_EQ(moved.origin.y, 380);
  EXPECT_FLOAT_EQ(scene->GetVisibleWorldRect().origin.x, 500);
}

TEST_F(GameSceneTest, CullDirtyMirrorsOneCameraChange) {
  frame();
  EXPECT_TRUE(scene->isCullDirty());  // the first view matrix
  frame();
  EXPECT_FALSE(scene->isCullDirty());
  scene->getCamera()->setEyeXY(0, 0);  // the same eye: nothing changes
  EXPECT_FALSE(scene->getCamera()->isDirty());
  frame();
  EXPECT_FALSE(scene->isCullDirty());
  scene->getCamera()->setEyeXY(5, 0);
  frame();
  EXPECT_TRUE(scene->isCullDirty());
  EXPECT_FALSE(scene->getCamera()->getUpdateFlag());
  EXPECT_TRUE(director->getRenderer()->getWorldViewMatrix().fuzzyEquals(
      scene->getCamera()->getViewMatrix(), 1e-5f));
  frame();
  EXPECT_FALSE(scene->isCullDirty());
}

TEST_F(GameSceneTest, LowerOnTheMapAndFurtherRightDrawsInFront) {
  // Overlapping squares in one depth-sorted group, added back to front the wrong way round.
  engine::Sprite* high = worldtest::solidSprite(kRed, 40, 40);
  engine::Sprite* low = worldtest::solidSprite(kGreen, 40, 40);
  high->setPosition(100, 200);
  low->setPosition(100, 170);
  scene->addToRenderGroup(low, 50);
  scene->addToRenderGroup(high, 50);
  engine::Sprite* left = worldtest::solidSprite(kBlue, 40, 40);
  engine::Sprite* right = worldtest::solidSprite(kRed, 40, 40);
  left->setPosition(-200, 0);
  right->setPosition(-170, 0);
  scene->addToRenderGroup(right, 50);
  scene->addToRenderGroup(left, 50);
  frame();
  EXPECT_GT(low->getLocalZOrder(), high->getLocalZOrder());
  EXPECT_GT(right->getLocalZOrder(), left->getLocalZOrder());
  EXPECT_EQ(world(100, 185), kGreen);  // the overlap: the lower one in front
  EXPECT_EQ(world(100, 215), kRed);
  EXPECT_EQ(world(-185, 0), kRed);  // the overlap: the right one in front
  EXPECT_EQ(world(-215, 0), kBlue);
  EXPECT_EQ(RenderGroup::depthOf(100, 150) > RenderGroup::depthOf(100, 200), true);
  EXPECT_EQ(RenderGroup::depthOf(20, 5) > RenderGroup::depthOf(10, 5), true);

  // Moving the back one below the other brings it in front on the next frame.
  high->setPosition(100, 140);
  frame();
  EXPECT_EQ(world(100, 155), kRed);
}

TEST_F(GameSceneTest, DepthModesOfTheGroups) {
  engine::Node* effect = engine::Node::create();
  engine::Node* ground = engine::Node::create();
  engine::Node* once = engine::Node::create();
  effect->setPosition(10, 10);
  ground->setLocalZOrder(7);
  ground->setPosition(10, 10);
  once->setContentSize(engine::Size(20, 20));
  once->setPosition(-10, -10);
  scene->addToRenderGroup(effect, 91);
  scene->addToRenderGroup(ground, 30);
  scene->addToRenderGroup(once, 60);
  once->setDepthMode(2);
  EXPECT_EQ(effect->getDepthMode(), 1);
  EXPECT_EQ(ground->getDepthMode(), 0);
  frame();
  EXPECT_EQ(effect->getLocalZOrder(), RenderGroup::depthOf(10, 10));
  EXPECT_EQ(ground->getLocalZOrder(), 7);
  EXPECT_EQ(once->getDepthMode(), -1);
  const int once_z = once->getLocalZOrder();
  EXPECT_EQ(once_z, RenderGroup::depthOf(-10, -10));

  effect->setPosition(10, -300);
  once->setPosition(0, -5);
  frame();
  EXPECT_EQ(effect->getLocalZOrder(), RenderGroup::depthOf(10, -300));  // every frame
  EXPECT_EQ(once->getLocalZOrder(), once_z);                            // only once

  // Done nodes are still picked; the ground group (depth mode 0) never answers.
  std::vector<engine::Node*> hits;
  const Vec2 s = scene->worldToScreen(5, 5);
  scene->intersectQuery(s.x, s.y, hits, 0);
  EXPECT_EQ(hits, std::vector<engine::Node*>{once});
}

TEST_F(GameSceneTest, ImmediatePicksComeInDepthOrder) {
  std::vector<engine::Node*> nodes;
  for (int i = 0; i < 3; ++i) {
    engine::Node* n = engine::Node::create();
    n->setContentSize(engine::Size(100, 100));
    n->setPosition(float(-50 + i * 5), float(-50 - i * 5));  // each lower: further in front
    scene->addToRenderGroup(n, i == 1 ? 70 : 60);
    nodes.push_back(n);
  }
  frame();
  std::vector<engine::Node*> hits;
  scene->intersectQuery(480, 320, hits, 0);
  EXPECT_EQ(hits, nodes);
  hits.clear();
  scene->intersectQuery(5, 5, hits, 0);  // far corner of the screen
  EXPECT_TRUE(hits.empty());
}

TEST_F(GameSceneTest, WorldNodesCullAndUIFollowsItsOwnCamera) {
  engine::Sprite* thing = worldtest::solidSprite(kRed, 20, 20);
  thing->setPickType(1);
  scene->addToRenderGroup(thing, 50);
  engine::Sprite* badge = worldtest::solidSprite(kGreen, 20, 20);
  scene->addToRenderGroup(badge, 100);
  engine::Sprite* ground = worldtest::solidSprite(kBlue, 200, 200);
  scene->addToRenderGroup(ground, 30);
  frame();
  EXPECT_EQ(shot.at(480, 320), kGreen);  // UI above the world, both at the middle
  EXPECT_EQ(shot.at(480 - 15, 320), kBlue);

  // The world camera moves the world, not the UI.
  scene->getCamera()->setEyeXY(30, 0);
  frame();
  EXPECT_EQ(shot.at(480, 320), kGreen);
  EXPECT_EQ(shot.at(450, 320), kRed);
  EXPECT_EQ(shot.at(450 - 15, 320), kBlue);

  // The UI camera moves both UI groups, the second one too.
  engine::Sprite* top = worldtest::solidSprite(kRed, 10, 10);
  top->setPosition(0, 100);
  scene->addToRenderGroup(top, 101);
  frame();
  EXPECT_EQ(shot.at(480, 220), kRed);
  scene->getUICamera()->setEyeXY(-40, 0);
  frame();
  EXPECT_EQ(shot.at(520, 320), kGreen);
  EXPECT_EQ(shot.at(520, 220), kRed);

  // Out of the visible rectangle the pickable node is not drawn at all.
  scene->getCamera()->setEyeXY(2000, 0);
  frame();
  const std::size_t culled = director->getDrawnVertices();
  thing->setPickType(0);
  frame();
  EXPECT_EQ(director->getDrawnVertices(), culled + 4);
}

TEST_F(GameSceneTest, TheThreeDimensionalProjectionShowsTheSameWorld) {
  director->setProjection(engine::Director::Projection::k3D);
  engine::Sprite* thing = worldtest::solidSprite(kRed, 40, 40);
  thing->setPosition(100, 50);
  scene->addToRenderGroup(thing, 50);
  engine::Sprite* badge = worldtest::solidSprite(kGreen, 20, 20);
  scene->addToRenderGroup(badge, 100);
  frame();
  const engine::Rect r = scene->GetVisibleWorldRect();
  EXPECT_NEAR(r.size.width, 960, 0.5f);
  EXPECT_NEAR(r.size.height, 640, 0.5f);
  EXPECT_EQ(world(100, 50), kRed);
  EXPECT_EQ(world(100 + 25, 50), kBlack);
  EXPECT_EQ(shot.at(480, 320), kGreen);
}

// Three overlapping pickable squares under the middle of the screen; the lowest is in front.
class DeferredPickTest : public GameSceneTest {
 protected:
  void SetUp() override {
    GameSceneTest::SetUp();
    const std::uint32_t types[] = {1, 2, 1};
    for (int i = 0; i < 3; ++i) {
      engine::Sprite* s = worldtest::solidSprite(kRed, 60, 60);
      s->setPosition(float(i * 5), float(-i * 5));
      s->setPickType(types[i]);
      s->setPickInfo(100 + i);
      scene->addToRenderGroup(s, 50);
      nodes.push_back(s);
    }
    frame();  // queries are taken in the coordinates of a drawn frame
  }
  std::vector<engine::Node*> nodes;
};

TEST_F(DeferredPickTest, WithoutHandlerTheFrameCollectsAHeapAndAfterDrawEmptiesIt) {
  scene->asyncIntersectQuery(480, 320, 0);  // mask 0: ignored
  EXPECT_FALSE(scene->isInQuery());
  scene->asyncIntersectQuery(480, 320, 3);
  EXPECT_TRUE(scene->isInQuery());
  EXPECT_NEAR(scene->getQueryPoint().x, 0.0f, 1e-3f);
  EXPECT_NEAR(scene->getQueryPoint().y, 0.0f, 1e-3f);
  // Watch the list between drawing and afterDraw.
  std::vector<engine::Node*> seen;
  struct Peek : engine::Node {
    GameScene* scene;
    std::vector<engine::Node*>* seen;
    void draw(engine::Renderer*, const engine::Mat4&, std::uint32_t) override {
      *seen = scene->getPickList();
    }
  };
  auto* peek = new Peek;
  peek->scene = scene;
  peek->seen = &seen;
  scene->addToRenderGroup(peek, 200);  // drawn after group 50
  peek->release();
  frame();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.front(), nodes[2]);  // the heap's top: highest depth order
  EXPECT_FALSE(scene->isInQuery());
  EXPECT_TRUE(scene->getPickList().empty());
}

TEST_F(DeferredPickTest, TheHandlerGetsThePickInfoOfTheBestNodeOrNothing) {
  lua_State* L = engine::ScriptEngine::getInstance()->getLuaState();
  ASSERT_EQ(register_all_world(L), 1);
  ASSERT_EQ(scripttest::runChunk(L,
                                 "picks = {} function onPick(...) "
                                 "picks[#picks + 1] = select('#', ...) > 0 and "
                                 "tostring((...)) or 'none' end"),
            "");
  lua_getglobal(L, "onPick");
  scene->setPickHandler(engine::ScriptEngine::getInstance()->referenceFunction(L, -1));
  lua_pop(L, 1);

  // Mask 1: nodes 0 and 2 share the type; the lower one (2) wins.
  scene->asyncIntersectQuery(480, 320, 1);
  frame();
  // Mask 3, the scene's pick info naming type 2: a node of another type wins when its type
  // shares a bit with it.
  scene->setPickInfo(2);
  scene->asyncIntersectQuery(480, 320, 3);
  frame();
  // Nothing under the point.
  scene->asyncIntersectQuery(5, 5, 3);
  frame();
  // No query pending: no call.
  frame();
  EXPECT_EQ(scripttest::runChunk(L, "result = table.concat(picks, ',')"), "");
  EXPECT_EQ(scripttest::globalText(L, "result"), "102,101,none");
}

TEST_F(GameSceneTest, ScriptSurface) {
  lua_State* L = engine::ScriptEngine::getInstance()->getLuaState();
  ASSERT_EQ(register_all_world(L), 1);
  testsupport::LogCapture log;
  const std::string err = scripttest::runChunk(L, R"(
    local scene = engine.GameScene:create()
    engine.Director:getInstance():replaceScene(scene)
    local node = engine.Node:create()
    node:setPickType(4)
    node:setPickInfo(9)
    node:setContentSize(20, 20)
    node:setPosition(980, 620)
    scene:addToRenderGroup(node, 45)
    scene:addChild(engine.Node:create())
    scene:getCamera():setEyeXY(980, 620)
    local cam = scene:getCamera()
    eye = cam:getEye()
    dirty = tostring(cam:isDirty())
    picktype = node:getPickType() .. "/" .. node:getPickInfo()
    theScene = scene
  )");
  ASSERT_EQ(err, "");
  frame();
  frame();  // the replaced scene runs from the next frame
  EXPECT_TRUE(log.contains(
      "GameScene::addChild is not avaliable, please call GameScene::addToRenderGroup"));
  EXPECT_EQ(scripttest::globalText(L, "dirty"), "true");
  EXPECT_EQ(scripttest::globalText(L, "picktype"), "4/9");
  ASSERT_EQ(scripttest::runChunk(L, R"(
    local s = theScene
    local w = s:screenToWorld(0, 0)
    local back = s:worldToScreen(w.x, w.y)
    local ui = s:worldToUI(980, 620)
    local r = s:GetVisibleWorldRect()
    local n = s:GetNewVisibleRect()
    local ui2 = s:uiToWorld(0, 0)
    local sc = s:uiToScreen(0, 0)
    local su = s:screenToUI(480, 320)
    local function p(v) return math.floor(v + 0.5) end
    conv = string.format("%d,%d %d,%d %d,%d %d,%d,%d,%d %d,%d %d,%d %d,%d %d,%d", p(w.x), p(w.y),
      p(back.x), p(back.y), p(ui.x), p(ui.y), p(r.x), p(r.y), p(r.width), p(r.height), p(n.x),
      p(n.y), p(ui2.x), p(ui2.y), p(sc.x), p(sc.y), p(su.x), p(su.y))
    s:setPickHandler(function(...) picked = table.concat({...}, ",") end)
    s:asyncIntersectQuery(480, 320, 4)
    query = tostring(s:isInQuery())
    local q = s:getQueryPoint()
    qp = q.x .. "," .. q.y
    hasUI = tostring(s:getUICamera() ~= nil)
  )"),
            "");
  EXPECT_EQ(scripttest::globalText(L, "conv"),
            "500,940 0,0 0,0 500,300,960,640 500,300 980,620 480,320 0,0");
  EXPECT_EQ(scripttest::globalText(L, "query"), "true");
  EXPECT_EQ(scripttest::globalText(L, "qp"), "980,620");
  EXPECT_EQ(scripttest::globalText(L, "hasUI"), "true");
  frame();  // answers the query: the node under the point, by its pick info
  EXPECT_EQ(scripttest::globalText(L, "picked"), "9");
}

}  // namespace
