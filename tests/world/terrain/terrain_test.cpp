// Ground slices streamed around the camera: which cells are loaded, shown, pooled and reused,
// and the slices drawn headless where their cells are.
#include "world/terrain/terrain.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/base/director.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/renderer.h"
#include "tests/support/headless_director.h"
#include "tests/support/screenshot.h"
#include "tests/support/log_capture.h"
#include "tests/world/scene/scene_pixels.h"
#include "tests/world/world_fixtures.h"
#include "world/scene/camera.h"
#include "world/scene/game_scene.h"
#include "world/terrain/ground_atlas.h"
#include "world/terrain/terrain_grid.h"

namespace {

using world::AABB;
using world::Terrain;

// A ground of columns x rows slices of 256, every cell with a record with a picture.
world::SGlobalTerrainData Ground(int columns, int rows) {
  world::SGlobalTerrainData g;
  g.columns = columns;
  g.rows = rows;
  g.tile_size = 256;
  g.quarter_tile = 64;
  g.slice_path = "maps/m1/";
  return g;
}

std::vector<world::SGridInfo> Records(int columns, int rows) {
  std::vector<world::SGridInfo> out;
  for (int row = 1; row <= rows; ++row)
    for (int column = 1; column <= columns; ++column) {
      world::SGridInfo r;
      r.column = std::uint16_t(column);
      r.row = std::uint16_t(row);
      r.slice_flags = 1;
      out.push_back(r);
    }
  return out;
}

AABB Box(float x0, float y0, float x1, float y1) {
  return AABB(engine::Vec3(x0, y0, -0.5f), engine::Vec3(x1, y1, 0.5f));
}

class TerrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<testsupport::HeadlessDirector>(256, 256, 1.0 / 60);
    terrain = Terrain::create(&pictures);
    terrain->retain();
  }
  void TearDown() override {
    terrain->release();
    host.reset();
  }
  int Slices() const {
    int n = 0;
    const auto& g = terrain->getGround();
    for (int y = 0; y < g.rows; ++y)
      for (int x = 0; x < g.columns; ++x) n += terrain->getSlice(x, y) != nullptr;
    return n;
  }

  std::unique_ptr<testsupport::HeadlessDirector> host;
  worldtest::FakePictures pictures;
  Terrain* terrain = nullptr;
};

TEST_F(TerrainTest, TheCameraBoxShowsItsCellsAndLoadsTheMargin) {
  const auto records = Records(8, 8);
  terrain->setup(Ground(8, 8), records.data(), records.size());
  terrain->setCameraBox(Box(0, 0, 512, 512));
  terrain->updateStreaming();
  const Terrain::CellRange visible = terrain->getVisibleRange();
  const Terrain::CellRange loaded = terrain->getLoadedRange();
  EXPECT_EQ(visible, (Terrain::CellRange{0, 0, 1, 1}));  // the cell of 0 is clamped from -1
  EXPECT_EQ(loaded, (Terrain::CellRange{0, 0, 2, 2}));
  EXPECT_EQ(Slices(), 9);
  EXPECT_TRUE(terrain->getSlice(1, 1)->isVisible());
  EXPECT_FALSE(terrain->getSlice(2, 1)->isVisible());  // loaded, not drawn
  EXPECT_EQ(pictures.requested.size(), 9u);
  EXPECT_EQ(pictures.requested[0], "maps/m1/0101.csprite");
  EXPECT_EQ(pictures.last_priority, 8);
  EXPECT_TRUE(pictures.last_release_at_once);
  EXPECT_EQ(terrain->getSlice(2, 1)->getPosition(), engine::Vec2(512, 256));

  // One tile to the right: one column goes to the pool and comes back as the new column.
  terrain->setCameraBox(Box(256, 0, 768, 512));
  terrain->updateStreaming();
  EXPECT_EQ(terrain->getLoadedRange(), (Terrain::CellRange{0, 0, 3, 2}));
  EXPECT_EQ(Slices(), 12);
  terrain->setCameraBox(Box(512, 0, 1024, 512));
  terrain->updateStreaming();
  EXPECT_EQ(terrain->getLoadedRange(), (Terrain::CellRange{1, 0, 4, 2}));
  EXPECT_EQ(Slices(), 12);
  EXPECT_EQ(terrain->getSlice(0, 0), nullptr);
  EXPECT_EQ(terrain->getSliceObjectCount(), 12u);  // the new column reused the old objects
  EXPECT_EQ(terrain->getPoolSize(), 0u);
  EXPECT_EQ(pictures.cancelled, 3);  // the column left before its pictures came

  // A long walk keeps the number of slice objects bounded.
  for (int step = 0; step < 8; ++step) {
    terrain->setCameraBox(
        Box(step * 128.0f, step * 100.0f, step * 128.0f + 512, step * 100.0f + 512));
    terrain->updateStreaming();
  }
  EXPECT_LE(terrain->getSliceObjectCount(), 16u);
}

TEST_F(TerrainTest, RecordsWithoutPictureAndCellsWithoutRecord) {
  auto records = Records(3, 3);
  records[0].slice_flags = 4;          // neither bit 0 nor bit 1
  records.erase(records.begin() + 4);  // cell (1, 1) has no record
  world::SGridInfo outside;
  outside.column = 9;
  outside.row = 1;
  records.push_back(outside);
  testsupport::LogCapture log;
  terrain->setup(Ground(3, 3), records.data(), records.size());
  EXPECT_TRUE(log.contains("[terrain] 1 grid records lie outside the 3 x 3 slice grid; ignored"));
  terrain->setCameraBox(Box(0, 0, 700, 700));
  terrain->updateStreaming();
  EXPECT_NE(terrain->getSlice(0, 0), nullptr);
  EXPECT_FALSE(terrain->getSlice(0, 0)->isLoading());
  EXPECT_EQ(terrain->getSlice(1, 1), nullptr);
  EXPECT_EQ(pictures.requested.size(), 7u);

  // A picture that fails leaves its slice empty and says so.
  pictures.failing["maps/m1/0102.csprite"] = 1;
  pictures.answer();
  EXPECT_TRUE(log.contains("TerrainGrid load failed: maps/m1/0102.csprite"));
  EXPECT_EQ(terrain->getSlice(1, 0)->getTexture(), nullptr);
  EXPECT_NE(terrain->getSlice(2, 0)->getTexture(), nullptr);

  terrain->unload();
  EXPECT_EQ(terrain->getChildrenCount(), 0u);
  EXPECT_EQ(terrain->getPoolSize(), 0u);
}

TEST_F(TerrainTest, VisibleSlicesAreDrawnAtTheirCells) {
  // 4 x 4 slices of 64 pixels in four colours; the camera shows the lower-left 256 x 256.
  engine::Director* director = host->director();
  world::GameScene* scene = world::GameScene::create();
  director->runWithScene(scene);
  world::SGlobalTerrainData g = Ground(4, 4);
  g.tile_size = 64;
  const worldtest::Px colours[] = {worldtest::kRed, worldtest::kGreen, worldtest::kBlue,
                                   worldtest::kWhite};
  for (int row = 1; row <= 4; ++row)
    for (int column = 1; column <= 4; ++column) {
      const worldtest::Px c = colours[(row + column) % 4];
      pictures.colours[g.generateSliceName(column, row)] = worldtest::FakePictures::Colour{
          std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 64};
    }
  const auto records = Records(4, 4);
  terrain->setup(g, records.data(), records.size());
  scene->addToRenderGroup(terrain, world::GameScene::kGroundGroup);
  scene->getCamera()->setEyeXY(128, 128);
  terrain->setCameraBox(Box(0, 0, 256, 256));
  worldtest::Frame shot;
  ASSERT_TRUE(shot.draw(director));
  pictures.answer();
  ASSERT_TRUE(shot.draw(director));
  for (int row = 1; row <= 4; ++row)
    for (int column = 1; column <= 4; ++column) {
      SCOPED_TRACE(std::to_string(column) + "," + std::to_string(row));
      const engine::Vec2 s =
          scene->worldToScreen((column - 1) * 64.0f + 32, (row - 1) * 64.0f + 32);
      EXPECT_EQ(shot.at(s.x, s.y), colours[(row + column) % 4]);
    }
  // Moved far right: the old cells are hidden, only the visible column is drawn.
  scene->getCamera()->setEyeXY(128 + 3 * 64, 128);
  terrain->setCameraBox(Box(192, 0, 448, 256));
  ASSERT_TRUE(shot.draw(director));
  EXPECT_EQ(terrain->getVisibleRange(), (Terrain::CellRange{2, 0, 3, 3}));
  EXPECT_FALSE(terrain->getSlice(0, 0)->isVisible());
}

TEST_F(TerrainTest, SlicesOnTheSharedPageLookAsOnTheirOwnTextures) {
  // Patterned, linearly filtered slices drawn scaled and off the pixel grid, so that every
  // slice edge is sampled between texels: the shared page must give the very same frame as
  // one texture per slice, in one draw call for the ground instead of one per slice.
  engine::Director* director = host->director();
  world::SGlobalTerrainData g = Ground(4, 4);
  g.tile_size = 64;
  for (int row = 1; row <= 4; ++row)
    for (int column = 1; column <= 4; ++column)
      pictures.colours[g.generateSliceName(column, row)] = worldtest::FakePictures::Colour{
          std::uint8_t(column * 60), std::uint8_t(row * 50), std::uint8_t(90), 64, true};
  const auto records = Records(4, 4);
  auto draw = [&](bool shared, unsigned* calls) {
    world::GameScene* scene = world::GameScene::create();
    director->runWithScene(scene);
    Terrain* t = Terrain::create(&pictures);
    t->setSharedPage(shared);
    t->setup(g, records.data(), records.size());
    t->setScale(1.37f);
    t->setPosition(-40.3f, -30.6f);
    scene->addToRenderGroup(t, world::GameScene::kGroundGroup);
    scene->getCamera()->setEyeXY(128, 128);
    t->setCameraBox(Box(0, 0, 256, 256));
    worldtest::Frame shot;
    EXPECT_TRUE(shot.draw(director));
    pictures.answer();
    EXPECT_TRUE(shot.draw(director));
    *calls = director->getDrawCalls();
    EXPECT_EQ(t->getAtlas()->getUsedSlotCount(), shared ? 16u : 0u);
    return director->getOpenGLView()->readPixels();
  };
  unsigned own_calls = 0, shared_calls = 0;
  const std::vector<std::uint8_t> own = draw(false, &own_calls);
  const std::vector<std::uint8_t> shared = draw(true, &shared_calls);
  EXPECT_EQ(own_calls, 16u);
  EXPECT_EQ(shared_calls, 1u);
  EXPECT_EQ(testsupport::differingBytes(own, shared), 0u);
}

TEST_F(TerrainTest, SlicesLeavingGiveTheirSlotsBackAndOddPicturesKeepTheirOwn) {
  world::SGlobalTerrainData g = Ground(8, 1);
  g.tile_size = 64;
  for (int column = 1; column <= 8; ++column)
    pictures.colours[g.generateSliceName(column, 1)] =
        worldtest::FakePictures::Colour{10, 20, 30, 64};
  // Larger than a tile: drawn from its own texture.
  pictures.colours[g.generateSliceName(3, 1)].size = 80;
  const auto records = Records(8, 1);
  terrain->setup(g, records.data(), records.size());
  terrain->setLoadExtent(0);
  terrain->setCameraBox(Box(0, 0, 256, 64));
  terrain->updateStreaming();
  pictures.answer();
  const world::GroundAtlas* atlas = terrain->getAtlas();
  EXPECT_EQ(atlas->getUsedSlotCount(), 3u);
  EXPECT_EQ(terrain->getSlice(2, 0)->getAtlasSlot(), -1);
  EXPECT_NE(terrain->getSlice(2, 0)->getTexture(), atlas->getTexture());
  EXPECT_EQ(terrain->getSlice(0, 0)->getTexture(), atlas->getTexture());
  // The next step lets go of the three copied pictures; the odd one stays requested.
  EXPECT_EQ(pictures.let_go, 0);
  terrain->updateStreaming();
  EXPECT_EQ(pictures.let_go, 3);
  EXPECT_EQ(pictures.answered.size(), 1u);
  EXPECT_EQ(terrain->getSlice(0, 0)->getTexture(), atlas->getTexture());
  // Far right: the four slices go back to the pool and their slots are free again; the new
  // ones take slots (the reused slice of column 3 among them).
  terrain->setCameraBox(Box(257, 0, 512, 64));
  terrain->updateStreaming();
  EXPECT_EQ(atlas->getUsedSlotCount(), 0u);
  pictures.answer();
  EXPECT_EQ(atlas->getUsedSlotCount(), 4u);
  for (int x = 4; x < 8; ++x) {
    EXPECT_GE(terrain->getSlice(x, 0)->getAtlasSlot(), 0);
    EXPECT_EQ(terrain->getSlice(x, 0)->getTextureRect().size, engine::Size(64, 64));
  }
  terrain->unload();
  EXPECT_EQ(atlas->getTexture(), nullptr);
}

}  // namespace
