/*
 * Runs the texture cache against real picture files in a temporary directory, through sprites,
 * direct loads and background loads. Background requests are queued with a callback and finish
 * only while frames run, so the tests drive the director's main loop and then look at callback
 * counts, cache size and texture memory. The director owns the cache, and the asset directory is
 * handed to it at start-up so that plain file names resolve there.
 */
#include "engine/renderer/texture_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/director.h"
#include "engine/platform/file_utils.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/scene.h"
#include "engine/scene/sprite.h"
#include "tests/engine/renderer/picture_files.h"
#include "tests/support/headless_director.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using picturefiles::Bytes;
using picturefiles::Rgba;

class TextureCacheTest : public ::testing::Test {
 protected:
  // The director and cache pointers are borrowed from the stage and are valid only until TearDown
  // resets it. The directory is declared before the stage, so it already exists when its path is
  // passed in here.
  void SetUp() override {
    stage.reset(new testsupport::HeadlessDirector(64, 64, 0.016, assets.path()));
    ASSERT_NE(stage->view(), nullptr);
    director = stage->director();
    cache = director->getTextureCache();
  }
  void TearDown() override { stage.reset(); }
  void write(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(testsupport::writeFile(assets.file(name), std::string(bytes.begin(), bytes.end())));
  }
  // Runs frames until `done` holds, for at most two seconds.
  template <class F>
  bool framesUntil(F done) {
    // At most 400 rounds of 5 ms. The sleep gives background loading time to work, and the frames
    // deliver its results. The condition is tested once more at the end, so success in the last
    // round still counts.
    for (int i = 0; i < 400 && !done(); ++i) {
      director->mainLoop();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  // One picture file of every type, each under a name that says "png".
  std::map<std::string, Bytes> everyType() {
    const Bytes px = picturefiles::quadrants(8, 4, Rgba{255, 0, 0, 255}, Rgba{0, 255, 0, 255},
                                             Rgba{0, 0, 255, 255}, Rgba{9, 9, 9, 255});
    return {{"png.png", picturefiles::png(px, 8, 4, 4)},
            {"jpeg.png", picturefiles::jpeg(px, 8, 4, 3)},
            {"webp.png", picturefiles::webp(px, 8, 4, true)},
            {"pkm.png", picturefiles::pkm(px, 8, 4)},
            {"tga.png", picturefiles::tga(px, 8, 4, 32, true, false)},
            {"bmp.png", picturefiles::bmp(px, 8, 4, 24, false)}};
  }

  testsupport::TempDir assets;
  std::unique_ptr<testsupport::HeadlessDirector> stage;
  engine::Director* director = nullptr;
  engine::TextureCache* cache = nullptr;
};

TEST_F(TextureCacheTest, SpritesLoadEveryPictureTypeByItsContents) {
  // The extension is wrong for five of the six files, so a loader that went by name would fail on
  // them.
  for (const auto& kv : everyType()) {
    SCOPED_TRACE(kv.first);
    write(kv.first, kv.second);
    engine::Sprite* sprite = engine::Sprite::create(kv.first);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), engine::Size(8, 4));
  }
  EXPECT_EQ(cache->size(), 6u);
}

TEST_F(TextureCacheTest, AsyncLoadsDeliverOnALaterFrameOnTheMainThread) {
  // Game files may live in the patch store; pictures by name never come from it.
  int store_reads = 0;
  engine::FileUtils* files = engine::FileUtils::getInstance();
  // The bytes returned are no picture, so a load that did go through the store would fail as well
  // as raise the count.
  files->setDatabaseReader([&](const std::string&, bool, bool) {
    ++store_reads;
    return engine::Data::fromString("not a picture");
  });
  files->setUseDB(true);
  for (const auto& kv : everyType()) write(kv.first, kv.second);
  // The full PNG signature is there, so the file is recognised as PNG and fails in the decoder,
  // not in type detection.
  write("broken.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3});
  const std::thread::id main_thread = std::this_thread::get_id();
  std::map<std::string, engine::Texture2D*> got;
  int calls = 0;
  testsupport::LogCapture log;
  auto request = [&](const std::string& name) {
    // The name is captured by value because the callback runs after request has returned. The
    // counters and the map are captured by reference and live as long as the test body.
    return cache->addImageAsync(name, [&, name](engine::Texture2D* t) {
      EXPECT_EQ(std::this_thread::get_id(), main_thread);
      got[name] = t;
      if (t) {
        EXPECT_EQ(t->getContentSize(), engine::Size(8, 4));
      }
      ++calls;
    });
  };
  for (const auto& kv : everyType()) request(kv.first);
  request("broken.png");
  request("missing.png");
  // A second request for a picture already asked for. Cancelling by its own id must leave the
  // first request for the same name alone.
  const unsigned int cancelled = request("png.png");
  request("assets/png.png");  // the same picture under its packaged name
  cache->cancelAsync(cancelled);
  EXPECT_EQ(calls, 0);  // never inside the request
  ASSERT_TRUE(framesUntil([&] { return cache->pendingAsyncCount() == 0; }));
  // Six types, the broken file, the missing one and the packaged name make 9. Failures are
  // delivered too, with a null texture; only the cancelled request stays silent.
  EXPECT_EQ(calls, 9);
  for (const auto& kv : everyType()) EXPECT_NE(got[kv.first], nullptr) << kv.first;
  EXPECT_EQ(got["assets/png.png"], got["png.png"]);
  EXPECT_EQ(got["broken.png"], nullptr);
  EXPECT_EQ(got["missing.png"], nullptr);
  EXPECT_TRUE(log.contains("TextureCache: cannot load " + assets.file("missing.png")));
  EXPECT_TRUE(log.contains("getData asset is nullptr : missing.png"));
  EXPECT_TRUE(log.mentions("Image: bad PNG"));
  // The packaged name shares the entry of png.png, and the two failures leave none behind.
  EXPECT_EQ(cache->size(), 6u);
  EXPECT_EQ(store_reads, 0);
  // The reader refers to a local counter, and FileUtils is a shared instance, so it is detached
  // before the test ends.
  files->setUseDB(false);
  files->setDatabaseReader(nullptr);

  // A cached picture is also delivered on a later frame, and cancelling stops it.
  calls = 0;
  request("webp.png");
  cache->cancelAsync(request("bmp.png"));
  EXPECT_EQ(calls, 0);
  // Both pictures are cached, so one frame without any waiting is enough for the delivery.
  director->mainLoop();
  EXPECT_EQ(calls, 1);
}

TEST_F(TextureCacheTest, StoppingDropsRequestsWithoutCallingThem) {
  for (const auto& kv : everyType()) write(kv.first, kv.second);
  int calls = 0;
  for (const auto& kv : everyType()) cache->addImageAsync(kv.first, [&](engine::Texture2D*) { ++calls; });
  cache->stopAsync();
  EXPECT_EQ(cache->pendingAsyncCount(), 0u);
  // The frames give a late result the chance to arrive; none may, even if loading had begun before
  // the stop.
  for (int i = 0; i < 5; ++i) director->mainLoop();
  EXPECT_EQ(calls, 0);
  // The cache loads again afterwards.
  cache->addImageAsync("tga.png", [&](engine::Texture2D* t) { calls += t ? 1 : 100; });
  ASSERT_TRUE(framesUntil([&] { return calls != 0; }));
  EXPECT_EQ(calls, 1);
}

TEST_F(TextureCacheTest, TextureMemoryReturnsToItsStartAfterASceneIsReleased) {
  const std::size_t start = engine::Texture2D::getTotalMemoryBytes();
  for (const auto& kv : everyType()) write(kv.first, kv.second);
  engine::Scene* scene = engine::Scene::create();
  for (const auto& kv : everyType()) {
    engine::Sprite* sprite = engine::Sprite::create(kv.first);
    ASSERT_NE(sprite, nullptr);
    scene->addChild(sprite);
  }
  // A colour texture with a separate alpha texture, a mipmapped one and one loaded in the
  // background.
  engine::Texture2D* colour = cache->addImage("pkm.png");
  engine::Texture2D* alpha = engine::Texture2D::createWithData(Bytes(32, 200).data(), 32,
                                                               engine::PixelFormat::kI8, 8, 4);
  ASSERT_NE(alpha, nullptr);
  // From here the colour texture keeps the alpha texture alive, so both must go for the total to
  // return to its start.
  colour->setAlphaTexture(alpha);
  ASSERT_TRUE(cache->addImage("png.png")->generateMipmap());
  write("late.png", everyType()["webp.png"]);
  engine::Sprite* late = engine::Sprite::create();
  scene->addChild(late);
  // The sprite is held by its plain pointer. The scene keeps it alive, and the wait below ends
  // before that scene is replaced, so the callback never meets a dead sprite.
  cache->addImageAsync("late.png", [late](engine::Texture2D* t) {
    late->setSpriteFrame(engine::SpriteFrame::createWithTexture(t));
  });
  director->runWithScene(scene);
  ASSERT_TRUE(framesUntil([&] { return cache->pendingAsyncCount() == 0; }));
  EXPECT_GT(engine::Texture2D::getTotalMemoryBytes(), start);

  director->replaceScene(engine::Scene::create());
  // The old scene and the pooled references must be gone before the cache is asked to drop unused
  // textures, since a texture that something still holds would count as used.
  for (int i = 0; i < 3; ++i) director->mainLoop();
  cache->removeUnusedTextures();
  EXPECT_EQ(cache->size(), 0u);
  EXPECT_EQ(engine::Texture2D::getTotalMemoryBytes(), start);
}

}  // namespace
