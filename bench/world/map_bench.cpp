// One frame of the map on a large world: MapInstance::update's work (the camera box moved,
// the area-of-interest commit creating and clearing map-object nodes) plus the ground's slice
// streaming, beside the plain way of doing the same: every frame, test every object's box
// against the widened camera box and act on the objects whose answer changed.
//
// 200 x 200 ground slices of 256 pixels (51,200 x 51,200 map pixels), 5,000 map objects (half
// animated, half still pictures) of 32 to 128 pixels spread over the map, a 960 x 640 camera
// panning 6 pixels a frame and bouncing off the map's edges. Pictures are asked for and never
// arrive, animated objects get plain nodes: no GL work is timed.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "engine/base/autorelease_pool.h"
#include "engine/base/director.h"
#include "engine/scene/node.h"
#include "world/map/map_instance.h"
#include "world/pictures/map_pictures.h"
#include "world/scene/game_scene.h"
#include "world/terrain/terrain.h"

namespace {

using world::AABB;

constexpr int kSlices = 200;
constexpr int kTile = 256;
constexpr float kMapSize = float(kSlices * kTile);
constexpr int kObjects = 5000;
constexpr float kViewW = 960.0f, kViewH = 640.0f;
constexpr float kMargin = 128.0f;

class SilentPictures : public world::MapPictures {
 public:
  unsigned requestPicture(const std::string&, int, bool, Ready) override { return ++next_; }
  void cancelPicture(unsigned) override {}
  engine::Node* createAnimation(const std::string&) override { return engine::Node::create(); }
  engine::Node* createParticleEffect(const std::string&) override { return nullptr; }

 private:
  unsigned next_ = 0;
};

struct Layout {
  std::vector<AABB> boxes;
  Layout() {
    std::mt19937 rng(2027);
    std::uniform_real_distribution<float> pos(0.0f, kMapSize - 128.0f), side(32.0f, 128.0f);
    for (int i = 0; i < kObjects; ++i) {
      const float x = pos(rng), y = pos(rng), w = side(rng), h = side(rng);
      boxes.emplace_back(engine::Vec3(x, y, 0), engine::Vec3(x + w, y + h, 0));
    }
  }
};

// The camera's lower-left corner, panning diagonally and bouncing.
struct Pan {
  float x = 1000, y = 1000, vx = 6, vy = 4;
  AABB step() {
    x += vx;
    y += vy;
    if (x < 0 || x + kViewW > kMapSize) vx = -vx;
    if (y < 0 || y + kViewH > kMapSize) vy = -vy;
    return AABB(engine::Vec3(x, y, -0.5f), engine::Vec3(x + kViewW, y + kViewH, 0.5f));
  }
};

void BM_MapUpdateAndStreaming(benchmark::State& state) {
  static const Layout layout;
  SilentPictures pictures;
  world::GameScene* scene = world::GameScene::create();
  scene->retain();
  world::MapInstance* map = world::MapInstance::create(scene, nullptr);
  map->retain();
  map->setPictures(&pictures);
  world::SGlobalTerrainData ground;
  ground.columns = ground.rows = kSlices;
  ground.tile_size = kTile;
  ground.quarter_tile = kTile / 4;
  ground.slice_path = "maps/big/";
  std::vector<world::SGridInfo> grids;
  for (int row = 1; row <= kSlices; ++row)
    for (int column = 1; column <= kSlices; ++column) {
      world::SGridInfo g;
      g.column = std::uint16_t(column);
      g.row = std::uint16_t(row);
      g.slice_flags = 1;
      grids.push_back(g);
    }
  map->LoadTerrainData(ground, grids.data(), grids.size());
  for (int i = 0; i < kObjects; ++i) {
    const std::string name = "ter_sprite_" + std::to_string(i + 1);
    world::TerrianSegInfo* t = map->CreateTile(i % 2 ? 1 : 3, name, "obj");
    t->out_layer = 50;
    t->box = layout.boxes[std::size_t(i)];
    map->UpdateObject(t);
  }
  Pan pan;
  map->SetCameraBox(pan.step());
  map->UpdateTerrianNode();
  world::Terrain* terrain = map->getTerrain();
  terrain->updateStreaming();
  std::size_t objects_with_nodes = 0;
  for (auto _ : state) {
    map->SetCameraBox(pan.step());
    map->UpdateTerrianNode();
    terrain->updateStreaming();
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  for (std::size_t i = 0; i < std::size_t(kObjects); ++i)
    if (auto* t = map->findTile("ter_sprite_" + std::to_string(i + 1)))
      objects_with_nodes += t->rendered;
  state.counters["rendered"] = double(objects_with_nodes);
  state.counters["slices"] = double(terrain->getSliceObjectCount());
  map->release();
  scene->release();
  engine::PoolManager::getInstance()->getCurrentPool()->clear();
}
BENCHMARK(BM_MapUpdateAndStreaming)->Unit(benchmark::kMicrosecond);

// The same frames done plainly: every object's box tested against the widened camera box, a
// node made or dropped where the answer changed.
void BM_PlainVisibilityScan(benchmark::State& state) {
  static const Layout layout;
  std::vector<engine::Node*> nodes(std::size_t(kObjects), nullptr);
  world::GameScene* scene = world::GameScene::create();
  scene->retain();
  Pan pan;
  for (auto _ : state) {
    const AABB view = pan.step();
    const float x0 = view.min.x - kMargin, y0 = view.min.y - kMargin;
    const float x1 = view.max.x + kMargin, y1 = view.max.y + kMargin;
    for (std::size_t i = 0; i < std::size_t(kObjects); ++i) {
      const AABB& b = layout.boxes[i];
      const bool in = b.max.x >= x0 && b.min.x <= x1 && b.max.y >= y0 && b.min.y <= y1;
      if (in && !nodes[i]) {
        nodes[i] = engine::Node::create();
        nodes[i]->retain();
        scene->addToRenderGroup(nodes[i], 50);
      } else if (!in && nodes[i]) {
        nodes[i]->removeFromParent();
        nodes[i]->release();
        nodes[i] = nullptr;
      }
    }
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  for (engine::Node*& n : nodes)
    if (n) n->release();
  scene->release();
  engine::PoolManager::getInstance()->getCurrentPool()->clear();
}
BENCHMARK(BM_PlainVisibilityScan)->Unit(benchmark::kMicrosecond);

}  // namespace
