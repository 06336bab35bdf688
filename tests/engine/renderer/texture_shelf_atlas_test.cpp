// Places in the shared texture pages: shelves, reuse of freed places, pages made when full and
// dropped when empty, pictures refused for their size.
#include "engine/renderer/texture_shelf_atlas.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/renderer/texture2d.h"
#include "tests/engine/renderer/texture_probe.h"
#include "tests/support/headless_director.h"

namespace {

using engine::TextureShelfAtlas;

class TextureShelfAtlasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stage.reset(new testsupport::HeadlessDirector(64, 64, 0.016));
    ASSERT_NE(stage->view(), nullptr);
  }
  void TearDown() override { stage.reset(); }
  bool add(int w, int h, TextureShelfAtlas::Region* r) {
    const std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4, 200);
    return atlas.add(rgba.data(), w, h, r);
  }
  std::unique_ptr<testsupport::HeadlessDirector> stage;
  TextureShelfAtlas atlas{64, 2};  // 64 x 64 pages, two at most
};

TEST_F(TextureShelfAtlasTest, PicturesShareShelvesAndFreedPlacesAreReused) {
  TextureShelfAtlas::Region a, b, c;
  ASSERT_TRUE(add(10, 20, &a));
  ASSERT_TRUE(add(10, 20, &b));
  ASSERT_TRUE(add(10, 19, &c));  // close enough in height for the same shelf
  EXPECT_EQ(a.page, b.page);
  EXPECT_EQ(atlas.getPageCount(), 1u);
  // Places with their borders: side by side, never overlapping.
  EXPECT_EQ(a.rect, engine::Rect(1, 1, 10, 20));
  EXPECT_EQ(b.rect, engine::Rect(13, 1, 10, 20));
  EXPECT_EQ(c.rect, engine::Rect(25, 1, 10, 19));
  // a and b freed merge into one place that a wider picture fits.
  atlas.remove(&a);
  atlas.remove(&b);
  EXPECT_TRUE(a.empty());
  TextureShelfAtlas::Region wide;
  ASSERT_TRUE(add(22, 20, &wide));
  EXPECT_EQ(wide.rect, engine::Rect(1, 1, 22, 20));
  // A much lower picture takes a shelf of its own below (22 + 2 rounded up to 24).
  TextureShelfAtlas::Region low;
  ASSERT_TRUE(add(4, 2, &low));
  EXPECT_EQ(low.rect, engine::Rect(1, 25, 4, 2));
  EXPECT_EQ(atlas.getRegionCount(), 3u);
}

TEST_F(TextureShelfAtlasTest, ThePictureLandsInItsPlaceWithItsEdgesRepeatedAround) {
  // A 3 x 2 picture of distinct texels, read back from the page texel by texel.
  const std::vector<std::uint8_t> rgba = {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255,
                                          40, 0, 0, 255, 50, 0, 0, 128, 60, 0, 0, 0};
  TextureShelfAtlas::Region r;
  ASSERT_TRUE(atlas.add(rgba.data(), 3, 2, &r));
  ASSERT_EQ(r.rect, engine::Rect(1, 1, 3, 2));
  textureprobe::TextureProbe probe(64, 64);
  r.page->setLinearFilter(false);
  probe.draw(r.page, textureprobe::Mode::kPlain);
  // Rows 0..3 and columns 0..4 of the page: the picture in the middle, its edges around it.
  const int expect[4][5] = {
      {10, 10, 20, 30, 30}, {10, 10, 20, 30, 30}, {40, 40, 50, 60, 60}, {40, 40, 50, 60, 60}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(probe.at(x, y).r, expect[y][x]) << x << "," << y;
  EXPECT_EQ(probe.at(4, 3).a, 0);
  EXPECT_EQ(probe.at(2, 3).a, 128);
}

TEST_F(TextureShelfAtlasTest, FullPagesMakeNewOnesUpToTheLimitAndEmptyOnesGo) {
  std::vector<TextureShelfAtlas::Region> regions;
  TextureShelfAtlas::Region r;
  while (add(30, 30, &r)) regions.push_back(r);  // 2 x 2 per page of 64 with borders
  EXPECT_EQ(regions.size(), 8u);
  EXPECT_EQ(atlas.getPageCount(), 2u);
  EXPECT_NE(regions.front().page, regions.back().page);
  // Too wide or too high for any page: refused, the caller keeps its own texture.
  EXPECT_FALSE(add(63, 4, &r));
  TextureShelfAtlas big(1024, 1);
  const std::vector<std::uint8_t> tall(4 * std::size_t(TextureShelfAtlas::kMaxHeight + 1) * 4);
  EXPECT_FALSE(big.add(tall.data(), 4, TextureShelfAtlas::kMaxHeight + 1, &r));
  EXPECT_FALSE(big.add(nullptr, 4, 4, &r));
  for (int i = 0; i < 4; ++i) atlas.remove(&regions[std::size_t(i)]);
  EXPECT_EQ(atlas.getPageCount(), 1u);
  for (std::size_t i = 4; i < regions.size(); ++i) atlas.remove(&regions[i]);
  EXPECT_EQ(atlas.getPageCount(), 0u);
  atlas.remove(&regions[0]);  // already empty: nothing happens
}

}  // namespace
