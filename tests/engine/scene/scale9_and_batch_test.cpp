// Nine-slice sprites, batch nodes and the draw calls of a whole scene, drawn headless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/director.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/layer_color.h"
#include "engine/scene/scale9_sprite.h"
#include "engine/scene/scene.h"
#include "engine/scene/sprite.h"
#include "engine/scene/sprite_batch_node.h"
#include "tests/engine/scene/headless_scene_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using engine::Rect;
using engine::Size;
using engine::Vec2;

class Scale9AndBatchTest : public scenetest::HeadlessSceneTest {
 protected:
  // RGB at (x, y), y from the bottom, as "r,g,b".
  std::string at(int x, int y) const {
    const std::uint8_t* p = rgbaAt(x, y);
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  }
  // A 12 x 12 picture: 4 x 4 corners red, green (top), blue, white (bottom); grey elsewhere.
  // Writes the RGBA of its pixel (x, y) to p.
  static void cornersPixel(int x, int y, std::uint8_t* p) {
    const bool left = x < 4, right = x >= 8, top = y < 4, bottom = y >= 8;
    std::uint8_t c[3] = {128, 128, 128};
    if (top && left) c[0] = 255, c[1] = 0, c[2] = 0;
    if (top && right) c[0] = 0, c[1] = 255, c[2] = 0;
    if (bottom && left) c[0] = 0, c[1] = 0, c[2] = 255;
    if (bottom && right) c[0] = 255, c[1] = 255, c[2] = 255;
    p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
  }
  static engine::Texture2D* cornersTexture() {
    std::vector<std::uint8_t> px(12 * 12 * 4);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) cornersPixel(x, y, &px[std::size_t(y * 12 + x) * 4]);
    return nearestTexture(px, 12, 12);
  }
  // The corners of the picture stretched over x 4..60, y 4..44: each stays 4 x 4 pixels.
  void expectCornersOf56By40At4() const {
    EXPECT_EQ(at(6, 42), "255,0,0");
    EXPECT_EQ(at(57, 42), "0,255,0");
    EXPECT_EQ(at(6, 6), "0,0,255");
    EXPECT_EQ(at(57, 6), "255,255,255");
    EXPECT_EQ(at(32, 24), "128,128,128");
  }
  static engine::Texture2D* solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> px = {r, g, b, 255};
    return engine::Texture2D::createWithRGBA(px.data(), 1, 1);
  }
};

TEST_F(Scale9AndBatchTest, NineSliceCornersKeepTheirSizeWhileTheRestStretches) {
  engine::Scale9Sprite* s = engine::Scale9Sprite::createWithSpriteFrame(
      engine::SpriteFrame::createWithTexture(cornersTexture()), Rect(4, 4, 4, 4));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->getContentSize(), Size(12, 12));
  s->setContentSize(Size(56, 40));
  s->setAnchorPoint(Vec2(0, 0));
  s->setPosition(4.0f, 4.0f);  // covers x 4..60, y 4..44
  scene->addChild(s);
  frame();
  expectCornersOf56By40At4();
  // One pixel past each corner is the grey edge.
  EXPECT_EQ(at(9, 42), "128,128,128");
  EXPECT_EQ(at(6, 38), "128,128,128");
  EXPECT_EQ(at(54, 6), "128,128,128");
  EXPECT_EQ(at(32, 24), "128,128,128");
  EXPECT_EQ(at(2, 24), "0,0,0");
  EXPECT_EQ(director->getDrawCalls(), 1u);
  EXPECT_EQ(director->getDrawnVertices(), 36u);
  // Smaller than its two caps: they shrink to fit instead of overlapping.
  s->setContentSize(Size(4, 4));
  frame();
  EXPECT_EQ(at(4, 7), "255,0,0");
  EXPECT_EQ(at(7, 4), "255,255,255");
  EXPECT_EQ(at(9, 4), "0,0,0");
}

TEST_F(Scale9AndBatchTest, NineSliceOfARotatedFrameInAnAtlas) {
  // The corners picture stored turned clockwise at (2, 0) of a 16 x 12 atlas.
  // The upright picture's (x, y) lands at atlas (2 + 11 - y, x).
  std::vector<std::uint8_t> px(16 * 12 * 4, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) cornersPixel(x, y, &px[std::size_t(x * 16 + 2 + 11 - y) * 4]);
  engine::Texture2D* atlas = engine::Texture2D::createWithRGBA(px.data(), 16, 12);
  ASSERT_NE(atlas, nullptr);
  atlas->setLinearFilter(false);
  engine::SpriteFrame* f =
      engine::SpriteFrame::createWithTexture(atlas, Rect(2, 0, 12, 12), true, Vec2(), Size(12, 12));
  engine::Scale9Sprite* s = engine::Scale9Sprite::createWithSpriteFrame(f, Rect(6, 4, 4, 4));
  s->setContentSize(Size(56, 40));
  s->setAnchorPoint(Vec2(0, 0));
  s->setPosition(4.0f, 4.0f);
  scene->addChild(s);
  frame();
  expectCornersOf56By40At4();
}

TEST_F(Scale9AndBatchTest, ABatchNodeDrawsAllItsSpritesInOneCallAndRefusesStrangers) {
  engine::Texture2D* red = solid(255, 0, 0);
  engine::SpriteBatchNode* batch = engine::SpriteBatchNode::createWithTexture(red);
  ASSERT_NE(batch, nullptr);
  for (int i = 0; i < 4; ++i) {
    engine::Sprite* s = engine::Sprite::createWithTexture(red);
    s->setScale(8.0f);
    s->setPosition(8.0f + 16.0f * float(i), 8.0f);
    batch->addChild(s);
  }
  batch->getChildren()[2]->setVisible(false);
  testsupport::LogCapture log;
  batch->addChild(engine::Sprite::createWithTexture(solid(0, 255, 0)));
  batch->addChild(engine::Node::create());
  EXPECT_EQ(batch->getChildrenCount(), 4u);
  EXPECT_TRUE(log.mentions("SpriteBatchNode: only sprites of the batch's texture"));
  batch->setPosition(0.0f, 16.0f);
  scene->addChild(batch);
  frame();
  EXPECT_EQ(director->getDrawCalls(), 1u);
  EXPECT_EQ(director->getDrawnVertices(), 12u);
  EXPECT_EQ(at(8, 24), "255,0,0");
  EXPECT_EQ(at(24, 24), "255,0,0");
  EXPECT_EQ(at(40, 24), "0,0,0");  // the hidden one
  EXPECT_EQ(at(56, 24), "255,0,0");
  EXPECT_EQ(at(8, 8), "0,0,0");
}

TEST_F(Scale9AndBatchTest, ASceneTakesOneDrawCallPerRunOfEqualState) {
  // In drawing order: three sprites of texture A, two of B, one A, a colour layer, two A with
  // additive blending, one A again: runs A | B | A | layer | A-additive | A.
  engine::Texture2D* a = solid(255, 0, 0);
  engine::Texture2D* b = solid(0, 255, 0);
  auto add = [&](engine::Texture2D* t, bool additive) {
    engine::Sprite* s = engine::Sprite::createWithTexture(t);
    if (additive) s->setBlendFunc(engine::BlendFunc::kAdditive);
    scene->addChild(s);
  };
  add(a, false), add(a, false), add(a, false);
  add(b, false), add(b, false);
  add(a, false);
  scene->addChild(engine::LayerColor::create(engine::Color4B(0, 0, 0, 10), 4, 4));
  add(a, true), add(a, true);
  add(a, false);
  frame();
  EXPECT_EQ(director->getDrawCalls(), 6u);
  EXPECT_EQ(director->getDrawnVertices(), 40u);
}

}  // namespace
