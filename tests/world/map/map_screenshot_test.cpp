// A whole map drawn headless: ground slices streamed in group 30, still and animated map
// objects in their render groups, depth-sorted by map position; read back pixel by pixel.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/base/director.h"
#include "engine/renderer/renderer.h"
#include "tests/support/headless_director.h"
#include "tests/world/scene/scene_pixels.h"
#include "tests/world/world_fixtures.h"
#include "world/map/map_instance.h"
#include "world/scene/camera.h"
#include "world/scene/game_scene.h"
#include "world/scene/render_group.h"
#include "world/terrain/terrain.h"
#include "world/terrain/terrain_res_loader.h"

namespace {

using worldtest::Px;

constexpr int kH = 768;  // map height: file positions count downwards from the top

// An object of the file centred on map point (x, y) with a box of w x h.
world::TileSpriteInfo Object(int type, const char* resource, int layer, int x, int y, int w,
                             int h) {
  world::TileSpriteInfo o;
  o.type = type;
  o.resource = resource;
  o.out_layer = std::uint32_t(layer);
  o.x = x;
  o.y = kH - y;
  o.left = x - w / 2;
  o.right = x + w / 2;
  o.top = kH - (y + h / 2);
  o.bottom = kH - (y - h / 2);
  return o;
}

TEST(MapScreenshot, GroundSlicesAndMapObjectsInTheirGroupsAndDepthOrder) {
  testsupport::HeadlessDirector host(512, 384, 1.0 / 60);
  ASSERT_NE(host.view(), nullptr);
  engine::Director* director = host.director();
  world::GameScene* scene = world::GameScene::create();
  director->runWithScene(scene);
  worldtest::FakePictures pictures;
  world::MapInstance* map = world::MapInstance::create(scene, director->getScheduler());
  map->retain();
  map->setPictures(&pictures);
  map->SetAlphaSpriteValue(1.0f);  // still pictures fully opaque (they start half see-through)

  // 1024 x 768 in slices of 256 (4 x 3), a checkerboard of two greens.
  world::TerrainFile file;
  file.scene.tile_size = 256;
  file.scene.slice_path = "\\maps\\demo\\";
  file.scene.scene_width = 1024;
  file.scene.scene_height = kH;
  const Px dark{0, 96, 0}, light{0, 160, 0};
  for (std::uint16_t row = 1; row <= 3; ++row)
    for (std::uint16_t column = 1; column <= 4; ++column) {
      world::SGridInfo g;
      g.column = column;
      g.row = row;
      g.slice_flags = 1;
      file.grids.push_back(g);
      const Px c = (row + column) % 2 ? dark : light;
      char name[64];
      std::snprintf(name, sizeof name, "maps/demo/%02d%02d.csprite", row, column);
      pictures.colours[name] = {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 256};
    }
  pictures.colours["house"] = {200, 120, 40, 96};
  pictures.colours["tree"] = {20, 60, 200, 64};
  pictures.colours["fountain"] = {240, 240, 240, 48};
  file.sprites.push_back(Object(3, "house", 50, 256, 200, 96, 96));
  file.sprites.push_back(Object(3, "tree", 50, 280, 160, 64, 64));  // lower: in front
  file.sprites.push_back(Object(1, "fountain", 50, 120, 300, 48, 48));
  file.sprites.push_back(Object(3, "far", 50, 900, 700, 32, 32));  // far outside the view
  file.zone.assign(std::size_t(18 * 26), '1');
  const std::vector<std::uint8_t> bytes = file.Write();
  world::TerrainResLoader loader(map, nullptr);
  ASSERT_TRUE(loader.analyseFileToMgr(bytes.data(), bytes.size()));

  scene->getCamera()->setEyeXY(256, 192);  // shows (0, 0) to (512, 384)
  worldtest::Frame shot;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(shot.draw(director));
    pictures.answer();
  }
  ASSERT_TRUE(shot.draw(director));

  auto at = [&](float x, float y) {
    const engine::Vec2 s = scene->worldToScreen(x, y);
    return shot.at(s.x, s.y);
  };
  EXPECT_EQ(at(450, 50), dark);                  // slice (2, 1)
  EXPECT_EQ(at(450, 300), light);                // slice (2, 2)
  EXPECT_EQ(at(100, 100), light);                // slice (1, 1)
  EXPECT_EQ(at(220, 230), (Px{200, 120, 40}));   // the house alone
  EXPECT_EQ(at(276, 170), (Px{20, 60, 200}));    // the tree in front of the house
  EXPECT_EQ(at(120, 300), (Px{240, 240, 240}));  // the animated fountain
  // Only what is near the view has nodes: three objects; the far one (inside the whole-map
  // rectangle of the first frame) left again before its picture was drawn.
  EXPECT_EQ(scene->getRenderGroup(50)->getChildrenCount(), 3u);
  EXPECT_EQ(pictures.animations, std::vector<std::string>{"fountain"});
  EXPECT_FALSE(map->findTile("ter_sprite_4")->rendered);
  EXPECT_EQ(map->findTile("ter_sprite_4")->node, nullptr);
  EXPECT_EQ(map->getTerrain()->getVisibleRange(), (world::Terrain::CellRange{0, 0, 1, 1}));
  map->release();
}

}  // namespace
