// The TTF label's picture read back from a headless frame: colour, outline, underline, the
// box and its alignment, and sizes that cannot be drawn.
#include <gtest/gtest.h>

#include "engine/scene/label_ttf.h"
#include "tests/engine/scene/headless_scene_fixture.h"

namespace {

class LabelTTFTest : public scenetest::HeadlessSceneTest {
 protected:
  // Pixels of the frame that are close to the colour.
  int count(int r, int g, int b, int x0 = 0, int x1 = kSide, int y0 = 0, int y1 = kSide) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::uint8_t* p = rgbaAt(x, y);
        n += std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
      }
    return n;
  }
};

TEST_F(LabelTTFTest, ColourOutlineAndUnderlineShowInTheFrame) {
  engine::LabelTTF* l = engine::LabelTTF::create("II", "Arial", 28);
  ASSERT_NE(l, nullptr);
  l->setColor(engine::Color3B(0, 255, 0));
  l->setPosition(engine::Vec2(32, 32));
  scene->addChild(l);
  frame();
  EXPECT_GT(count(0, 255, 0), 30);
  EXPECT_EQ(count(255, 0, 0), 0);
  l->enableOutline(engine::Color4B(255, 0, 0, 255), 2);
  frame();
  EXPECT_GT(count(255, 0, 0), 20);  // the ring
  EXPECT_GT(count(0, 255, 0), 30);  // the fill stays on top
  l->disableEffect();
  const float plain_height = l->getContentSize().height;
  l->setUnderline(true);
  frame();
  // The underline: a green row under the letters spanning more than the strokes.
  int widest = 0;
  for (int y = 0; y < kSide; ++y) widest = std::max(widest, count(0, 255, 0, 0, kSide, y, y + 1));
  EXPECT_GT(widest, 12);
  EXPECT_EQ(l->getContentSize().height, plain_height);
}

TEST_F(LabelTTFTest, TheBoxAlignsTheText) {
  engine::LabelTTF* l =
      engine::LabelTTF::create("I", "", 20, engine::Size(60, 40), engine::TextAlignment::kRight,
                               engine::VerticalTextAlignment::kBottom);
  l->setAnchorPoint(engine::Vec2(0, 0));
  l->setPosition(engine::Vec2(2, 2));
  scene->addChild(l);
  EXPECT_EQ(l->getContentSize(), engine::Size(60, 40));
  frame();
  EXPECT_GT(count(255, 255, 255, 40, 62, 2, 30), 5);  // right and low in the box
  EXPECT_EQ(count(255, 255, 255, 2, 30, 2, 42), 0);
  // Wrapping at the box width keeps every line inside it.
  l->setString("IIII IIII IIII IIII IIII");
  l->setHorizontalAlignment(engine::TextAlignment::kLeft);
  l->setDimensions(engine::Size(40, 0));
  EXPECT_EQ(l->getContentSize().width, 40.0f);
  EXPECT_GT(l->getContentSize().height, 40.0f);
}

TEST_F(LabelTTFTest, HugeAndBrokenSizesAreClamped) {
  engine::LabelTTF* l = engine::LabelTTF::create("x", "", 1e9f);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->getFontSize(), engine::LabelTTF::kMaxFontSize);
  l->setFontSize(-3);
  EXPECT_EQ(l->getFontSize(), 1.0f);
  l->setFontSize(std::nanf(""));
  EXPECT_EQ(l->getFontSize(), 1.0f);
  l->setString("");
  EXPECT_EQ(l->getContentSize(), engine::Size());
  EXPECT_EQ(engine::LabelTTF::resolveFontFile("Helvetica"), engine::LabelTTF::kDefaultFontFile);
  EXPECT_EQ(engine::LabelTTF::resolveFontFile("fonts/Game.TTF"), "fonts/Game.TTF");
}

}  // namespace
