/*
 * Draws sprites and a colour layer into a 64 x 64 view, reads the frame back and compares pixels,
 * and checks what the texture cache and the texture memory counter hold. Pictures are written as
 * real files into a temporary folder and loaded by name, or built as textures straight from bytes.
 * A drawing test puts its node in a scene, hands that to the director and runs one mainLoop()
 * before reading pixels. The same call empties the autorelease pool, so the lifetime tests use it
 * to drop objects that nobody retained.
 */
#include "engine/scene/sprite.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "engine/base/director.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/image.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/renderer/texture_cache.h"
#include "engine/scene/layer_color.h"
#include "engine/scene/scene.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Writes a w x h RGBA PNG whose top half is `top` and bottom half `bottom`.
void writeTwoBandPng(const std::string& path, int w, int h, const std::uint8_t top[4],
                     const std::uint8_t bottom[4]) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  // Integer division puts the middle row of an odd height in the bottom band: h = 8 gives rows 0-3
  // to `top`, h = 3 only row 0.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::memcpy(&px[(std::size_t(y) * w + x) * 4], y < h / 2 ? top : bottom, 4);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = unsigned(w);
  image.height = unsigned(h);
  image.format = PNG_FORMAT_RGBA;
  // Stride 0 tells libpng that the rows are tightly packed. A failed ASSERT leaves only this
  // helper, so the calling test still runs on.
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr));
}

class SpriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets.path());
    director = engine::Director::getInstance();
    view = engine::GLView::createWithRect("game", engine::Rect(0, 0, 64, 64));
    ASSERT_NE(view, nullptr);
    director->setOpenGLView(view);
    director->setFixedDeltaTime(0.016);
  }
  void TearDown() override {
    // The temporary folder is a fixture member and outlives TearDown(), so the files still exist
    // while both singletons are destroyed.
    engine::Director::destroyInstance();
    engine::FileUtils::destroyInstance();
  }
  // The index assumes a 64 pixel wide frame stored top row first: (32, 5) starts at byte (5 * 64 +
  // 32) * 4 = 1408. The pointer reaches into `px`, which must stay alive and unchanged while it is
  // used.
  const std::uint8_t* pixel(const std::vector<std::uint8_t>& px, int x, int y_from_top) {
    return &px[(std::size_t(y_from_top) * 64 + x) * 4];
  }
  testsupport::TempDir assets;
  engine::Director* director = nullptr;
  engine::GLView* view = nullptr;
};

TEST_F(SpriteTest, SpriteFromAnAssetDrawsThePictureUpright) {
  const std::uint8_t yellow[4] = {255, 255, 0, 255}, blue[4] = {0, 0, 255, 255};
  // libpng creates no folders, so ui/ has to exist before the picture is written over this empty
  // file.
  testsupport::writeFile(assets.file("ui/band.png"), "");
  writeTwoBandPng(assets.file("ui/band.png"), 8, 8, yellow, blue);
  engine::Scene* scene = engine::Scene::create();
  engine::Sprite* sprite = engine::Sprite::create("assets/ui/band.png");
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->getContentSize(), engine::Size(8, 8));
  sprite->setScale(8.0f);  // 64 x 64: the whole frame
  sprite->setPosition(32.0f, 32.0f);
  scene->addChild(sprite);
  director->runWithScene(scene);
  ASSERT_EQ(director->mainLoop(), engine::Director::FrameResult::kRan);
  std::vector<std::uint8_t> px = view->readPixels();
  // At scale 8, rows 5 and 58 fall in picture rows 0 and 7, well away from the colour edge at row
  // 32, so texture filtering cannot mix the bands here.
  EXPECT_EQ(pixel(px, 32, 5)[0], 255);   // top: yellow
  EXPECT_EQ(pixel(px, 32, 5)[2], 0);
  EXPECT_EQ(pixel(px, 32, 58)[2], 255);  // bottom: blue
  EXPECT_EQ(pixel(px, 32, 58)[0], 0);
  // Loaded once, shared by name.
  EXPECT_EQ(director->getTextureCache()->addImage("ui/band.png"), sprite->getTexture());
  // The sprite was created with the "assets/" prefix and looked up without it; a single entry
  // shows that both names lead to one key.
  EXPECT_EQ(director->getTextureCache()->size(), 1u);
}

TEST_F(SpriteTest, LayerColorBlendsWithItsOpacity) {
  director->getRenderer()->setClearColor(engine::Color4F(0, 0, 0, 1));
  engine::Scene* scene = engine::Scene::create();
  scene->addChild(engine::LayerColor::create(engine::Color4B(255, 0, 0, 128)));
  director->runWithScene(scene);
  director->mainLoop();
  std::vector<std::uint8_t> px = view->readPixels();
  // Over the black clear colour, red becomes 255 * 128 / 255 = 128; the tolerance of 2 leaves room
  // for rounding.
  EXPECT_NEAR(pixel(px, 10, 10)[0], 128, 2);
  EXPECT_EQ(pixel(px, 10, 10)[1], 0);
}

TEST_F(SpriteTest, UnreadablePicturesGiveNoSprite) {
  // This file begins with a valid PNG signature, so a check of the first bytes alone would accept
  // it; text.png fails even that.
  testsupport::writeFile(assets.file("bad.png"), "\x89PNG\r\n\x1a\n but not really");
  testsupport::writeFile(assets.file("text.png"), "plain text");
  testsupport::LogCapture log;
  EXPECT_EQ(engine::Sprite::create("bad.png"), nullptr);
  EXPECT_EQ(engine::Sprite::create("text.png"), nullptr);
  EXPECT_EQ(engine::Sprite::create("missing.png"), nullptr);
  EXPECT_TRUE(log.contains("getData asset is nullptr : missing.png"));
  // A failed load must not leave an entry behind under its name.
  EXPECT_EQ(director->getTextureCache()->size(), 0u);
  engine::Image image;
  EXPECT_FALSE(image.initWithImageData(nullptr, 0));
}

TEST_F(SpriteTest, PicturesByNameNeverGoThroughThePatchStore) {
  const std::uint8_t a[4] = {9, 9, 9, 255};
  writeTwoBandPng(assets.file("icon.png"), 2, 2, a, a);
  engine::FileUtils* files = engine::FileUtils::getInstance();
  int store_reads = 0;
  // Answers with bytes that are no picture, so a load that came through here would fail as well as
  // be counted.
  files->setDatabaseReader([&](const std::string&, bool, bool) {
    ++store_reads;
    return engine::Data::fromString("not a picture");
  });
  files->setUseDB(true);
  EXPECT_NE(engine::Sprite::create("icon.png"), nullptr);
  EXPECT_EQ(store_reads, 0);
  files->setUseDB(false);
  // The reader holds a reference to the local `store_reads`, so it is removed before that variable
  // goes out of scope.
  files->setDatabaseReader(nullptr);
}

TEST_F(SpriteTest, RotatedFrameIsDrawnUpright) {
  // A picture one texel wide and two high (blue above red), stored turned clockwise: its
  // bottom texel lands on the left, its top texel on the right.
  const std::uint8_t stored[] = {255, 0, 0, 255, 0, 0, 255, 255};
  engine::Texture2D* tex = engine::Texture2D::createWithRGBA(stored, 2, 1);
  ASSERT_NE(tex, nullptr);
  // Without linear filtering each texel stays a flat 64 x 32 block after scaling, which lets the
  // colours be compared exactly.
  tex->setLinearFilter(false);
  // The rectangle has the upright size, 1 x 2, although the picture covers 2 x 1 texels in the
  // texture; the `true` marks it as rotated.
  engine::SpriteFrame* frame = engine::SpriteFrame::createWithTexture(
      tex, engine::Rect(0, 0, 1, 2), true, engine::Vec2(), engine::Size(1, 2));
  engine::Sprite* sprite = engine::Sprite::createWithSpriteFrame(frame);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->getContentSize(), engine::Size(1, 2));
  EXPECT_TRUE(sprite->isTextureRectRotated());
  sprite->setScale(64.0f, 32.0f);
  sprite->setPosition(32.0f, 32.0f);
  engine::Scene* scene = engine::Scene::create();
  scene->addChild(sprite);
  director->runWithScene(scene);
  director->mainLoop();
  std::vector<std::uint8_t> px = view->readPixels();
  EXPECT_EQ(pixel(px, 32, 8)[2], 255);   // top: blue
  EXPECT_EQ(pixel(px, 32, 8)[0], 0);
  EXPECT_EQ(pixel(px, 32, 56)[0], 255);  // bottom: red
  EXPECT_EQ(pixel(px, 32, 56)[2], 0);
}

TEST_F(SpriteTest, TextureMemoryIsCountedWhileTexturesLive) {
  std::size_t before = engine::Texture2D::getTotalMemoryBytes();
  std::vector<std::uint8_t> px(16 * 8 * 4, 255);
  engine::Texture2D* tex = engine::Texture2D::createWithRGBA(px.data(), 16, 8);
  ASSERT_NE(tex, nullptr);
  // 16 * 8 texels at 4 bytes each make 512. The check is relative to `before`, so textures that
  // already exist do not matter.
  EXPECT_EQ(engine::Texture2D::getTotalMemoryBytes(), before + 512u);
  director->mainLoop();  // the pool lets it go
  EXPECT_EQ(engine::Texture2D::getTotalMemoryBytes(), before);
}

TEST_F(SpriteTest, UnusedTexturesLeaveTheCache) {
  const std::uint8_t a[4] = {1, 2, 3, 255};
  writeTwoBandPng(assets.file("a.png"), 2, 2, a, a);
  writeTwoBandPng(assets.file("b.png"), 2, 2, a, a);
  engine::Sprite* keep = engine::Sprite::create("a.png");
  // Neither sprite is in a scene, so this reference alone carries the first one, and with it its
  // texture, past the pool being emptied.
  keep->retain();
  engine::Sprite::create("b.png");
  director->mainLoop();  // the pool lets the second sprite go
  director->getTextureCache()->removeUnusedTextures();
  EXPECT_EQ(director->getTextureCache()->size(), 1u);
  EXPECT_NE(director->getTextureCache()->getTextureForKey("a.png"), nullptr);
  // Balances the retain() above, once the cache has been checked.
  keep->release();
}

}  // namespace
