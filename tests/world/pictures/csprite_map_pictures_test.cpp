// Map pictures from the csprite registry: still pictures and ground slices from real files
// through the resource service and the texture decoder, animated map objects playing their
// first animation, cancelled and failed requests.
#include "world/pictures/csprite_map_pictures.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/director.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/scene.h"
#include "engine/scene/sprite.h"
#include "tests/csprite/csprite_test_support.h"
#include "tests/world/scene/scene_pixels.h"
#include "world/map/map_instance.h"
#include "world/scene/camera.h"
#include "world/scene/game_scene.h"

namespace {

using picturefiles::Rgba;

// The Fixture base supplies what the tests lean on: ok(), Write() for the resource files, Pump()
// to run until a condition holds, and the headless director.
class CspriteMapPicturesTest : public ::testing::Test, public cspritetest::Fixture {};

TEST_F(CspriteMapPicturesTest, PicturesArriveWithTheirSortPointOrFailOrAreCancelled) {
  ASSERT_TRUE(ok());
  Write("pics/rock.png", cspritetest::SolidPng(8, 6, Rgba{200, 0, 0, 255}));
  world::CspriteMapPictures pictures;
  struct Answer {
    bool called = false;
    engine::Texture2D* texture = nullptr;
    engine::Vec2 sort;
  } rock, missing, cancelled;
  // The callback keeps only the address of its Answer, so the Answer must outlive the request. A
  // null picture means failure: called turns true while texture stays null, which tells a failed
  // request from a cancelled one, where called stays false.
  auto into = [](Answer* a) {
    return [a](const world::MapPictures::Picture* p) {
      a->called = true;
      if (p) {
        a->texture = p->texture;
        // This reference is the test's own and is paired with the release near the end, so the
        // texture can still be used after its request has been cancelled.
        a->texture->retain();
        a->sort = p->sort_point;
      }
    };
  };
  const unsigned r = pictures.requestPicture("pics/rock.png", 8, true, into(&rock));
  const unsigned m = pictures.requestPicture("pics/none.png", 8, false, into(&missing));
  // Asks for the same file as the first request, so cancelling this one also shows that the other
  // still gets its answer.
  const unsigned c = pictures.requestPicture("pics/rock.png", 8, false, into(&cancelled));
  EXPECT_NE(r, 0u);
  EXPECT_NE(m, 0u);
  EXPECT_FALSE(rock.called);  // never from inside the request
  pictures.cancelPicture(c);
  // Waits only for the two requests that must answer. The cancelled one has nothing to wait for,
  // so its flag is checked afterwards.
  ASSERT_TRUE(Pump([&] { return rock.called && missing.called; }));
  Frame();
  ASSERT_NE(rock.texture, nullptr);
  EXPECT_EQ(rock.texture->getPixelsWide(), 8);
  EXPECT_EQ(rock.texture->getPixelsHigh(), 6);
  EXPECT_EQ(missing.texture, nullptr);
  EXPECT_FALSE(cancelled.called);
  // Three requests less the cancelled one leaves two. The failed request counts as well, and both
  // stay until they are cancelled below.
  EXPECT_EQ(pictures.getRequestCount(), 2u);  // answered requests hold their pictures
  pictures.cancelPicture(r);
  pictures.cancelPicture(m);
  EXPECT_EQ(pictures.getRequestCount(), 0u);
  rock.texture->release();
  EXPECT_EQ(pictures.requestPicture("", 8, false, into(&missing)), 0u);
}

TEST_F(CspriteMapPicturesTest, AnimatedObjectsPlayTheFirstAnimationOfTheirResource) {
  ASSERT_TRUE(ok());
  const std::vector<std::uint8_t> file = cspritetest::FourCellFile().write();
  Write("obj/walker.csprite", file);
  world::CspriteMapPictures pictures;
  engine::Scene* scene = engine::Scene::create();
  engine::Director* director = headless.director();
  director->runWithScene(scene);
  auto* sprite = static_cast<engine::Sprite*>(pictures.createAnimation("obj/walker.csprite"));
  ASSERT_NE(sprite, nullptr);
  scene->addChild(sprite);
  // The animation action is already running here, although the texture may arrive only in a later
  // frame.
  EXPECT_EQ(sprite->getNumberOfRunningActions(), 1u);
  ASSERT_TRUE(Pump([&] {
    director->mainLoop();
    return sprite->getTexture() != nullptr;
  }));
  EXPECT_EQ(sprite->getContentSize().width, 4.0f);  // one 4 x 4 cell of the animation
  EXPECT_EQ(pictures.createParticleEffect("fire"), nullptr);
}

class CspriteMapTest : public ::testing::Test, public cspritetest::Fixture {
 public:
  CspriteMapTest() : cspritetest::Fixture(256, 256) {}
};

TEST_F(CspriteMapTest, AMapDrawsRealStillAndAnimatedPictures) {
  ASSERT_TRUE(ok());
  Write("pics/rock.png", cspritetest::SolidPng(32, 32, Rgba{255, 0, 0, 255}));
  Write("obj/walker.csprite", cspritetest::FourCellFile().write());
  engine::Director* director = headless.director();
  world::GameScene* scene = world::GameScene::create();
  director->runWithScene(scene);
  world::MapInstance* map = world::MapInstance::create(scene, director->getScheduler());
  // Held until the release at the end, so the map outlives the frames run in between.
  map->retain();
  // Without full opacity the rock would blend with the black background and the exact comparison
  // with red would fail.
  map->SetAlphaSpriteValue(1.0f);
  map->CreateTile(3, "rock", "pics/rock.png");
  map->SetTileOutLayer("rock", 50);
  // The box is 32 x 32 like the picture: x from -50 to -18 puts its centre at -34, the position
  // set next.
  map->SetTileBox("rock", world::AABB(engine::Vec3(-50, -16, 0), engine::Vec3(-18, 16, 0)));
  map->SetTilePosition("rock", engine::Vec2(-34, 0));
  map->CreateTile(1, "walker", "obj/walker.csprite");
  map->SetTileOutLayer("walker", 50);
  map->SetTileBox("walker", world::AABB(engine::Vec3(30, -2, 0), engine::Vec3(34, 2, 0)));
  map->SetTilePosition("walker", engine::Vec2(40, 0));
  worldtest::Frame shot;
  world::TerrianSegInfo* rock = map->findTile("rock");
  world::TerrianSegInfo* walker = map->findTile("walker");
  // Each try draws a frame, which moves the map along. The walker's texture is checked too, as its
  // node can exist before the picture does.
  ASSERT_TRUE(Pump([&] {
    shot.draw(director);
    return rock->node && walker->node &&
           static_cast<engine::Sprite*>(walker->node)->getTexture() != nullptr;
  }));
  walker->node->setScale(4.0f);  // one 4 x 4 cell shown 16 x 16
  // Draws again because the last pumped frame still showed the walker at its old scale.
  ASSERT_TRUE(shot.draw(director));
  auto at = [&](float x, float y) {
    const engine::Vec2 s = scene->worldToScreen(x, y);
    return shot.at(s.x, s.y);
  };
  EXPECT_EQ(at(-34, 0), worldtest::kRed);
  // Which cell is showing depends on how many frames the pump took, so each of the four colours is
  // accepted; the black background is not.
  const worldtest::Px cell = at(40, 0);
  EXPECT_TRUE(cell == worldtest::kRed || cell == worldtest::kGreen || cell == worldtest::kBlue ||
              cell == worldtest::kWhite)
      << cell;
  // A point away from both objects stays background, so neither picture spills over the view.
  EXPECT_EQ(at(0, 100), worldtest::kBlack);
  map->release();
}

}  // namespace
