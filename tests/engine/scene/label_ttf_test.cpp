// The TTF label's picture read back from a headless frame: colour, outline, underline, the
// box and its alignment, and sizes that cannot be drawn.
#include <gtest/gtest.h>

#include "engine/scene/label.h"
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

TEST_F(LabelTTFTest, LabelsOnTheSharedAtlasLookAsOnTheirOwnTexturesInOneDrawCall) {
  // Outlined labels off the pixel grid and scaled, so that their edges are filtered between
  // texels; one changes its text on the way (its old place is given back).
  auto draw = [&](bool shared, unsigned* calls) {
    engine::LabelPicture::setShared(shared);
    scene->removeAllChildren();
    const char* const texts[] = {"Wg", "|||", "#"};
    for (int i = 0; i < 3; ++i) {
      engine::LabelTTF* l = engine::LabelTTF::create(texts[i], "", 14.0f + 3.0f * float(i));
      l->enableOutline(engine::Color4B(200, 40, 40, 255), 1);
      l->setColor(engine::Color3B(40, 220, 90));
      l->setPosition(engine::Vec2(12.3f + 19.0f * float(i), 20.6f + 13.0f * float(i)));
      l->setScale(1.3f);
      if (i == 1) l->setString("||");
      scene->addChild(l);
    }
    // The plain label shares the atlas too.
    engine::Label* plain =
        engine::Label::createWithTTF("Ab", engine::LabelTTF::kDefaultFontFile, 13.0f);
    plain->setColor(engine::Color3B(250, 200, 40));
    plain->setPosition(engine::Vec2(40.5f, 8.25f));
    scene->addChild(plain);
    frame();
    *calls = director->getDrawCalls();
    return pixels;
  };
  unsigned own_calls = 0, shared_calls = 0;
  const std::vector<std::uint8_t> own = draw(false, &own_calls);
  const std::vector<std::uint8_t> shared = draw(true, &shared_calls);
  engine::LabelPicture::setShared(true);
  EXPECT_EQ(own_calls, 4u);
  EXPECT_EQ(shared_calls, 1u);
  EXPECT_EQ(testsupport::differingBytes(own, shared), 0u);
  EXPECT_EQ(engine::TextureShelfAtlas::getLabelAtlas()->getRegionCount(), 4u);
  // Labels gone, places gone; the page goes with the last of them.
  scene->removeAllChildren();
  frame();
  EXPECT_EQ(engine::TextureShelfAtlas::getLabelAtlas()->getRegionCount(), 0u);
  EXPECT_EQ(engine::TextureShelfAtlas::getLabelAtlas()->getPageCount(), 0u);
}

TEST_F(LabelTTFTest, ALabelChangingFromFrameToFrameLeavesTheAtlas) {
  // A counter rewritten every frame keeps a texture of its own (writing into a page the last
  // frame still draws from would stall); a label set up in several steps in one frame stays.
  engine::LabelTTF* still = engine::LabelTTF::create("a", "", 12);
  still->setColor(engine::Color3B(1, 2, 3));
  still->enableOutline(engine::Color4B(0, 0, 0, 255), 1);
  engine::Label* counter =
      engine::Label::createWithTTF("0", engine::LabelTTF::kDefaultFontFile, 12);
  scene->addChild(still);
  scene->addChild(counter);
  frame();
  engine::Texture2D* page = still->getTexture();
  EXPECT_EQ(counter->getTexture(), page);
  counter->setString("1");
  frame();
  EXPECT_NE(counter->getTexture(), page);
  counter->setString("2");
  frame();
  EXPECT_NE(counter->getTexture(), page);
  EXPECT_EQ(still->getTexture(), page);
  EXPECT_EQ(counter->getContentSize(), engine::Size(counter->getTexture()->getPixelsWide(),
                                                    counter->getTexture()->getPixelsHigh()));
}

}  // namespace
