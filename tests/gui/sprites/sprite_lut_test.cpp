// The lookup sprite read back from a headless frame: an inverting lookup strip turns a red
// picture cyan; a lookup that cannot be found leaves the picture as it is.
#include <gtest/gtest.h>

#include <vector>

#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/sprite_frame_cache.h"
#include "gui/sprites/sprite_lut.h"
#include "tests/engine/scene/headless_scene_fixture.h"
#include "tests/support/log_capture.h"

namespace {

class SpriteLUTTest : public scenetest::HeadlessSceneTest {};

TEST_F(SpriteLUTTest, ColoursGoThroughTheLookupStrip) {
  std::vector<std::uint8_t> red(16 * 16 * 4);
  for (std::size_t i = 0; i < red.size(); i += 4) {
    red[i] = 255;
    red[i + 3] = 255;
  }
  std::vector<std::uint8_t> invert(256 * 4);
  for (int i = 0; i < 256; ++i) {
    invert[i * 4] = invert[i * 4 + 1] = invert[i * 4 + 2] = std::uint8_t(255 - i);
    invert[i * 4 + 3] = 255;
  }
  engine::SpriteFrameCache::getInstance()->addSpriteFrame(
      engine::SpriteFrame::createWithTexture(nearestTexture(invert, 256, 1)), "lut_invert");

  gui::SpriteLUT* s = gui::SpriteLUT::create();
  engine::Texture2D* pic = nearestTexture(red, 16, 16);
  s->setTexture(pic);
  s->setTextureRect(engine::Rect(0, 0, 16, 16));
  s->setPosition(engine::Vec2(32, 32));
  scene->addChild(s);
  frame();
  EXPECT_GT(rgbaAt(32, 32)[0], 240);  // no lookup yet: red
  EXPECT_LT(rgbaAt(32, 32)[1], 15);

  ASSERT_TRUE(s->setResFile("luts:lut_invert"));
  frame();
  const std::uint8_t* p = rgbaAt(32, 32);
  EXPECT_LT(p[0], 15);
  EXPECT_GT(p[1], 240);
  EXPECT_GT(p[2], 240);
  EXPECT_LT(rgbaAt(2, 2)[1], 15);  // the background stays black

  testsupport::LogCapture log;
  EXPECT_FALSE(s->setResFile("luts:missing"));
  EXPECT_TRUE(log.mentions("no image missing in the sprite resource luts"));
  EXPECT_NE(s->getLookupTexture(), nullptr);  // the last good lookup stays
}

}  // namespace
