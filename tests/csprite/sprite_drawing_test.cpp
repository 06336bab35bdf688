// Sprite resources drawn headless and read back: an animation plays its frames at the right
// times on a sprite on screen, a mirrored twin draws mirrored, a JPEG colour picture with a
// JPEG alpha picture draws with the alpha picture's alpha. The frames run through the
// director's own loop, with the csprite services scheduled as the engine schedules them.
#include <gtest/gtest.h>

#include <cmath>

#include "csprite/csprite_services.h"
#include "csprite/res_sprite_animate.h"
#include "csprite/sprite_ui.h"
#include "engine/action/action.h"
#include "engine/base/director.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/scene.h"
#include "engine/scene/sprite.h"
#include "tests/csprite/csprite_test_support.h"
#include "tests/support/screenshot.h"

namespace {

using csprite::CspriteWriter;
using cspritetest::FrameAt;
using picturefiles::Rgba;

class SpriteDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fx.ok()) GTEST_SKIP() << "no GL context";
    csprite::startCspriteServices();
    scene = engine::Scene::create();
    fx.headless.director()->runWithScene(scene);
  }
  void TearDown() override { csprite::stopCspriteServices(); }
  // Pixel (x, y from the top) of the last drawn frame.
  Rgba At(int x, int y) {
    const std::vector<std::uint8_t> px = fx.headless.view()->readPixels();
    const std::uint8_t* p = &px[(std::size_t(y) * 64 + x) * 4];
    return Rgba{p[0], p[1], p[2], p[3]};
  }
  void Loop() { fx.headless.director()->mainLoop(); }
  bool LoopUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      Loop();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  engine::Sprite* FullScreenSprite(float scale_x, float scale_y) {
    engine::Sprite* s = engine::Sprite::create();
    s->setPosition(32, 32);
    s->setScale(scale_x, scale_y);
    scene->addChild(s);
    return s;
  }
  cspritetest::Fixture fx;
  engine::Scene* scene = nullptr;
};

int cellOf(const Rgba& c) {
  if (c.r > 200 && c.g > 200 && c.b > 200) return 3;
  if (c.r > 200 && c.g < 50 && c.b < 50) return 0;
  if (c.g > 200 && c.r < 50 && c.b < 50) return 1;
  if (c.b > 200 && c.r < 50 && c.g < 50) return 2;
  return -1;
}

TEST_F(SpriteDrawingTest, AnimationShowsEachFrameForItsTimeOnScreen) {
  fx.Write("sprite/hero.csprite", cspritetest::FourCellFile().write());
  engine::Sprite* sprite = FullScreenSprite(16, 16);  // one 4 x 4 cell fills the frame
  auto* anim = csprite::ResSpriteAnimate::create("sprite/hero.csprite", "walk");
  sprite->runAction(anim);
  ASSERT_TRUE(LoopUntil([&] { return anim->getCurrentIndex() >= 0; }));
  // From here every drawn frame shows the cell of its elapsed time: 0.1 s per cell.
  int changes = 0, last = -1;
  for (int i = 0; i < 60; ++i) {
    Loop();
    const float t = anim->getAnimElapsed();
    const int shown = cellOf(At(32, 32));
    const double cells = double(t) * 10.0;
    // A frame within rounding of a cell boundary may show either cell.
    if (std::abs(cells - std::round(cells)) > 1e-3) {
      ASSERT_EQ(shown, int(cells) % 4) << "t = " << t;
    }
    if (shown != last) ++changes, last = shown;
    if (i == 20) testsupport::keepScreenshot(fx.headless.view());
  }
  EXPECT_GE(changes, 8) << "0.96 s of a 0.4 s loop shows at least eight changes";
}

// The hero's switch between standing and walking: changeAnimation left the sprite undrawn
// for a stretch of frames while it reported a frame. Every drawn frame after a switch must
// show a picture, whether the switch comes between frames (a script's Update) or from an
// action running on the same sprite in the same pass (a CallFunc of a Sequence).
TEST_F(SpriteDrawingTest, ChangeAnimationNeverDrawsAnEmptyFrame) {
  CspriteWriter w = cspritetest::FourCellFile();
  CspriteWriter::Sprite stand;
  stand.name = "stand";
  stand.loopType = 2;  // hold
  stand.frames.push_back(FrameAt(12, 0, 4, 4, 16, 4));
  w.sprites.push_back(stand);
  fx.Write("sprite/hero.csprite", w.write());
  engine::Sprite* sprite = FullScreenSprite(16, 16);
  auto* anim = csprite::ResSpriteAnimate::create("sprite/hero.csprite", "walk");
  sprite->runAction(anim);
  ASSERT_TRUE(LoopUntil([&] { return anim->getCurrentIndex() >= 0; }));
  Loop();
  ASSERT_NE(cellOf(At(32, 32)), -1);

  struct Switch {
    const char* to;
    int expected_first;  // the cell the next drawn frame shows
    bool from_action;
  };
  const Switch switches[] = {
      {"stand", 3, false}, {"walk", 0, false}, {"stand", 3, true}, {"walk", 0, true}};
  for (const Switch& sw : switches) {
    SCOPED_TRACE(std::string("to ") + sw.to + (sw.from_action ? " from an action" : ""));
    for (int i = 0; i < 5; ++i) Loop();  // somewhere inside the running animation
    if (sw.from_action) {
      // Run after the animation in the same pass of the action manager.
      sprite->runAction(engine::Sequence::create(
          {engine::DelayTime::create(0.0f),
           engine::CallFunc::create([&] { EXPECT_EQ(anim->changeAnimation(sw.to), 1); })}));
    } else {
      EXPECT_EQ(anim->changeAnimation(sw.to), 1);
    }
    for (int i = 0; i < 40; ++i) {
      Loop();
      const int shown = cellOf(At(32, 32));
      ASSERT_NE(shown, -1) << "frame " << i << " after the switch is empty";
      if (i == 0) {
        EXPECT_EQ(shown, sw.expected_first);
      }
    }
  }
}

TEST_F(SpriteDrawingTest, MirroredTwinDrawsMirrored) {
  CspriteWriter w;
  CspriteWriter::Image img;
  img.colour = picturefiles::png(picturefiles::quadrants(8, 4, {255, 0, 0, 255}, {0, 0, 255, 255},
                                                         {255, 0, 0, 255}, {0, 0, 255, 255}),
                                 8, 4, 4);
  w.images.push_back(img);
  CspriteWriter::Sprite s;
  s.name = "face";
  s.hasMirrored = true;
  s.mirroredName = "face_m";
  s.frames.push_back(FrameAt(0, 0, 8, 4, 8, 4));
  w.sprites.push_back(s);
  fx.Write("sprite/face.csprite", w.write());

  engine::Sprite* sprite = FullScreenSprite(8, 16);
  auto* plain = csprite::ResSpriteAnimate::create("sprite/face.csprite", "face");
  sprite->runAction(plain);
  ASSERT_TRUE(LoopUntil([&] { return sprite->getSpriteFrame() != nullptr; }));
  Loop();
  EXPECT_EQ(cellOf(At(8, 32)), 0);   // red left
  EXPECT_EQ(cellOf(At(56, 32)), 2);  // blue right
  sprite->stopAllActions();
  auto* twin = csprite::ResSpriteAnimate::create("sprite/face.csprite", "face_m");
  sprite->runAction(twin);
  ASSERT_TRUE(LoopUntil([&] { return twin->getCurrentIndex() == 0; }));
  Loop();
  testsupport::keepScreenshot(fx.headless.view());
  EXPECT_TRUE(sprite->isFrameMirrored());
  EXPECT_EQ(cellOf(At(8, 32)), 2);   // blue left
  EXPECT_EQ(cellOf(At(56, 32)), 0);  // red right
}

TEST_F(SpriteDrawingTest, JpegColourWithJpegAlphaDrawsAsRgba4444WithThatAlpha) {
  // White colour; the alpha picture is opaque on the left, clear on the right.
  const picturefiles::Bytes white = picturefiles::quadrants(
      8, 8, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255});
  const picturefiles::Bytes half = picturefiles::quadrants(
      8, 8, {255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255});
  CspriteWriter w;
  CspriteWriter::Image img;
  img.colour = picturefiles::jpeg(white, 8, 8, 3);
  img.hasAlpha = true;
  img.alpha = picturefiles::jpeg(half, 8, 8, 3);
  w.images.push_back(img);
  CspriteWriter::Sprite s;
  s.name = "ghost";
  s.frames.push_back(FrameAt(0, 0, 8, 8, 8, 8));
  w.sprites.push_back(s);
  fx.Write("sprite/ghost.csprite", w.write());

  csprite::SpriteUI* ui = csprite::SpriteUI::createWithFile("sprite/ghost.csprite");
  ui->setPosition(32, 32);
  ui->setScale(8);
  scene->addChild(ui);
  ASSERT_TRUE(LoopUntil([&] { return ui->isSourceLoaded(); }));
  Loop();
  testsupport::keepScreenshot(fx.headless.view());
  EXPECT_EQ(ui->getTexture()->getPixelFormat(), engine::PixelFormat::kRGBA4444);
  const Rgba left = At(8, 32), right = At(56, 32);
  EXPECT_GT(left.r, 240);  // white over the black clear colour
  EXPECT_LT(right.r, 20);  // clear: the background shows
}

// Ghosting: a sprite moving right leaves up to four earlier pictures beneath it, faded from
// the oldest (alpha 63) to the newest (252).
TEST_F(SpriteDrawingTest, GhostTrailFadesFromTheOldestToTheNewest) {
  csprite::CspriteWriter w;
  csprite::CspriteWriter::Image img;
  img.colour = cspritetest::SolidPng(4, 4, {255, 255, 255, 255});
  w.images.push_back(img);
  csprite::CspriteWriter::Sprite s;
  s.name = "dot";
  s.frames.push_back(FrameAt(0, 0, 4, 4, 4, 4));
  w.sprites.push_back(s);
  fx.Write("sprite/dot.csprite", w.write());
  engine::Sprite* sprite = engine::Sprite::create();
  sprite->setScale(2);  // 8 x 8
  sprite->setPosition(8, 32);
  scene->addChild(sprite);
  auto* anim = csprite::ResSpriteAnimate::create("sprite/dot.csprite", "dot");
  sprite->runAction(anim);
  ASSERT_TRUE(LoopUntil([&] { return sprite->getSpriteFrame() != nullptr; }));
  fx.headless.director()->setFixedDeltaTime(0.04);  // every frame captures a ghost
  anim->setGhostingEffect(true);
  for (int i = 0; i < 6; ++i) {
    sprite->setPosition(8.0f + 10.0f * float(i), 32);
    Loop();
  }
  testsupport::keepScreenshot(fx.headless.view());
  // Each draw captures the picture where it stands: the four kept are at 28, 38, 48 and 58
  // (the newest, alpha 252, under the sprite itself).
  EXPECT_GT(At(58, 32).r, 250);
  const int expected[3] = {63, 126, 189};
  for (int k = 0; k < 3; ++k) {
    const int x = 28 + 10 * k;
    EXPECT_NEAR(At(x, 32).r, expected[k], 3) << "ghost at " << x;
  }
  EXPECT_LT(At(18, 32).r, 3) << "a fifth picture is not kept";
  anim->setGhostingEffect(false);
  Loop();
  EXPECT_LT(At(28, 32).r, 3);
}

}  // namespace
