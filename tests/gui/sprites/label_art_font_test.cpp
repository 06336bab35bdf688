// Art-font labels over a csprite fixture whose animations are named by the glyphs, drawn and
// read back.
#include <gtest/gtest.h>

#include "engine/base/director.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/renderer.h"
#include "engine/scene/scene.h"
#include "gui/sprites/art_font_batch_node.h"
#include "gui/sprites/label_art_font.h"
#include "tests/csprite/csprite_test_support.h"

namespace {

using csprite::CspriteWriter;
using cspritetest::FrameAt;

// Checks labels whose glyphs are the named animations of a csprite resource, first as quad
// geometry and then as drawn pixels. SetUp writes a resource with three one-frame glyphs, or skips
// the test when there is no GL context. The resource arrives some time after it is asked for, so
// each test sets its text and then pumps the fixture until the expected quads exist; positions
// read earlier would mean nothing.
class LabelArtFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fx.ok()) GTEST_SKIP() << "no GL context";
    // Glyphs "1" (the red cell), "2" (green) and "3" (blue) of the four-cell picture.
    CspriteWriter w = cspritetest::FourCellFile();
    const char* names[] = {"1", "2", "3"};
    for (int i = 0; i < 3; ++i) {
      CspriteWriter::Sprite s;
      s.name = names[i];
      // Cells start at x 0, 4 and 8 of the 16 by 4 picture; the one at 12 gets no glyph here.
      s.frames.push_back(FrameAt(4 * i, 0, 4, 4, 16, 4));
      w.sprites.push_back(s);
    }
    fx.Write("ui/digits.csprite", w.write());
  }
  cspritetest::Fixture fx;
};

TEST_F(LabelArtFontTest, GlyphsAreFramesOfTheResourceSideBySide) {
  gui::LabelArtFont* l = gui::LabelArtFont::createWithSpriteFile("ui/digits.csprite");
  ASSERT_NE(l, nullptr);
  // The label has no parent until the scene takes it, so this reference keeps it alive while
  // frames are pumped. The release at the end balances it.
  l->retain();
  l->addContent("13x2");  // "x" has no glyph: it takes no room
  l->setHorzSpace(2);
  ASSERT_TRUE(fx.Pump([&] { return l->getQuadCount() == 3; }));
  const auto& q = l->getQuads();
  EXPECT_EQ(q[0].bl.x, 0.0f);
  EXPECT_EQ(q[1].bl.x, 6.0f);  // 4 wide, 2 apart
  EXPECT_EQ(q[2].bl.x, 12.0f);
  // Three glyphs of 4 and two gaps of 2 make 16: no gap follows the last glyph.
  EXPECT_EQ(l->getContentSize(), engine::Size(16, 4));
  l->setAlignType(gui::LabelArtFont::kAlignCenter);
  // Centred text starts at minus half its width, -16 / 2, and is laid out again without another
  // pump.
  EXPECT_EQ(l->getQuads()[0].bl.x, -8.0f);
  l->clearContent();
  EXPECT_EQ(l->getQuadCount(), 0u);

  // Drawn: red, blue, green cells at 4x scale.
  l->addContent("132");
  l->setAlignType(gui::LabelArtFont::kAlignLeft);
  l->setHorzSpace(0);
  l->setScale(4);
  l->setAnchorPoint(engine::Vec2(0, 0));
  l->setPosition(engine::Vec2(4, 20));
  engine::Scene* scene = engine::Scene::create();
  engine::Director* d = fx.headless.director();
  d->getRenderer()->setClearColor(engine::Color4F(0, 0, 0, 1));
  d->runWithScene(scene);
  scene->addChild(l);
  ASSERT_EQ(d->mainLoop(), engine::Director::FrameResult::kRan);
  std::vector<std::uint8_t> px = fx.headless.view()->readPixels();
  // Flips y so that it counts upwards as in the scene: y 28 reads row 35 of the 64 rows.
  auto at = [&](int x, int y) { return &px[(std::size_t(63 - y) * 64 + std::size_t(x)) * 4]; };
  // At scale 4 a glyph is 16 pixels wide, so from x 4 they cover 4..20, 20..36 and 36..52, and the
  // samples sit at their centres.
  EXPECT_GT(at(12, 28)[0], 200);  // first glyph red
  EXPECT_GT(at(28, 28)[2], 200);  // second blue
  EXPECT_GT(at(44, 28)[1], 200);  // third green
  // x 60 lies past the last glyph, where only the black clear colour shows.
  EXPECT_LT(at(60, 28)[0] + at(60, 28)[1] + at(60, 28)[2], 30);
  l->release();
}

TEST_F(LabelArtFontTest, TheBatchNodeHandsItsResourceToItsLabels) {
  gui::ArtFontBatchNode* batch = gui::ArtFontBatchNode::createWithSpriteFile("ui/digits.csprite");
  batch->retain();
  gui::LabelArtFont* l = gui::LabelArtFont::create();
  l->addContent("12");
  batch->addChild(l);
  // The label was created without a resource, so it can have quads only through its parent.
  ASSERT_TRUE(fx.Pump([&] { return l->getQuadCount() == 2; }));
  EXPECT_EQ(batch->getResource(), "ui/digits.csprite");
  batch->release();
}

}  // namespace
