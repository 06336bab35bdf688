// Ground slices streamed around the camera: which cells are loaded, shown, pooled and reused,
// and the slices drawn headless where their cells are.
#include "world/terrain/terrain.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/base/director.h"
#include "engine/renderer/renderer.h"
#include "tests/support/headless_director.h"
#include "tests/support/log_capture.h"
#include "tests/world/scene/scene_pixels.h"
#include "tests/world/world_fixtures.h"
#include "world/scene/camera.h"
#include "world/scene/game_scene.h"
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

}  // namespace
