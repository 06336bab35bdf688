/*
 * Draws and measures text labels through a real director, view and font rasterizer. A fixture
 * builds these against an empty asset directory and tears the singletons down, so each test starts
 * fresh. One test renders a frame and counts pixels; the others compare content sizes with each
 * other and follow a font name through the file lookup to success or a logged failure.
 */
#include "engine/scene/label.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/base/director.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/font_rasterizer.h"
#include "engine/renderer/renderer.h"
#include "engine/scene/scene.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// An absolute path, outside the temporary directory that SetUp makes the resource root.
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class LabelTest : public ::testing::Test {
 protected:
  // The fatal assertion on the view keeps the test body from running without one; TearDown still
  // runs then.
  void SetUp() override {
    engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets.path());
    director = engine::Director::getInstance();
    view = engine::GLView::createWithRect("game", engine::Rect(0, 0, 128, 64));
    ASSERT_NE(view, nullptr);
    director->setOpenGLView(view);
    director->setFixedDeltaTime(0.016);
  }
  // These singletons outlive a test unless destroyed here. The assets member goes after this, so
  // the directory still exists while they shut down.
  void TearDown() override {
    engine::FontRasterizer::destroyInstance();
    engine::Director::destroyInstance();
    engine::FileUtils::destroyInstance();
  }
  testsupport::TempDir assets;
  engine::Director* director = nullptr;
  engine::GLView* view = nullptr;
};

TEST_F(LabelTest, TextIsDrawnInTheNodesColour) {
  engine::Label* label = engine::Label::createWithTTF("Hi", kFont, 32.0f);
  ASSERT_NE(label, nullptr);
  engine::Size size = label->getContentSize();
  EXPECT_GT(size.width, 20.0f);
  EXPECT_GE(size.height, 32.0f);
  label->setColor(engine::Color3B(255, 0, 0));
  label->setPosition(64.0f, 32.0f);
  engine::Scene* scene = engine::Scene::create();
  scene->addChild(label);
  director->runWithScene(scene);
  director->mainLoop();
  std::vector<std::uint8_t> px = view->readPixels();
  // Four bytes per pixel. A half-covered edge such as (120, 0, 0) counts as neither red nor other,
  // so smoothed glyph borders do not disturb the test.
  int red = 0, other = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    if (px[i] > 200 && px[i + 1] < 30 && px[i + 2] < 30) ++red;
    if (px[i + 1] > 30 || px[i + 2] > 30) ++other;
  }
  EXPECT_GT(red, 50);   // the glyph strokes
  EXPECT_EQ(other, 0);  // nothing but red on black
}

TEST_F(LabelTest, LinesStackAndTextCanChange) {
  engine::Label* one = engine::Label::createWithTTF("Ag", kFont, 20.0f);
  engine::Label* two = engine::Label::createWithTTF("Ag\nAg", kFont, 20.0f);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  // Both lines hold the same text, so the height doubles exactly while the width, that of the
  // widest line, stays.
  EXPECT_EQ(two->getContentSize().height, 2.0f * one->getContentSize().height);
  EXPECT_EQ(two->getContentSize().width, one->getContentSize().width);
  // A stray byte of broken UTF-8 is skipped; a two-byte character is one glyph.
  engine::Label* broken = engine::Label::createWithTTF("A\xff" "g", kFont, 20.0f);
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->getContentSize(), one->getContentSize());
  EXPECT_TRUE(one->setString("\xc3\xa9"));  // e with acute accent
  EXPECT_GT(one->getContentSize().width, 0.0f);
  // Compared with the two-line label because one has just changed its own text; two still has the
  // width of "Ag".
  EXPECT_LT(one->getContentSize().width, two->getContentSize().width);
  EXPECT_TRUE(one->setString(""));
  EXPECT_EQ(one->getTexture(), nullptr);
  EXPECT_EQ(one->getContentSize(), engine::Size());
}

TEST_F(LabelTest, FontsComeThroughTheGameFileRead) {
  testsupport::LogCapture log;
  // A missing file logs twice: once from the file read, once from the rasterizer.
  EXPECT_EQ(engine::Label::createWithTTF("x", "fonts/none.ttf", 12.0f), nullptr);
  EXPECT_TRUE(log.contains("getData asset is nullptr : fonts/none.ttf"));
  EXPECT_TRUE(log.contains("FontRasterizer: cannot read the font fonts/none.ttf"));
  testsupport::writeFile(assets.file("fonts/fake.ttf"), "not a font at all");
  EXPECT_EQ(engine::Label::createWithTTF("x", "fonts/fake.ttf", 12.0f), nullptr);
  EXPECT_TRUE(log.contains("FontRasterizer: fonts/fake.ttf is not a font"));

  // With the database switch on, the patch store answers for the font.
  engine::FileUtils* files = engine::FileUtils::getInstance();
  std::string font_bytes = testsupport::readFile(kFont);
  // The lambda holds font_bytes by reference, so the reader is cleared below before that string
  // goes out of scope.
  files->setDatabaseReader([&](const std::string& name, bool, bool) {
    return name == "fonts/stored.ttf" ? engine::Data::fromString(font_bytes) : engine::Data();
  });
  files->setUseDB(true);
  // No such file was written to the assets, so the font must come from the reader.
  EXPECT_NE(engine::Label::createWithTTF("stored", "fonts/stored.ttf", 16.0f), nullptr);
  files->setUseDB(false);
  files->setDatabaseReader(nullptr);
}

}  // namespace
