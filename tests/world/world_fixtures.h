// Shared fixtures of the world tests: a small sample terrain file, packing a body with a
// stated size, and a picture source whose answers the test hands out frame by frame.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/renderer/texture2d.h"
#include "engine/scene/sprite.h"
#include "world/pictures/map_pictures.h"
#include "world/terrain/terrain_file.h"

namespace worldtest {

// A small map: 1000 x 600 with slices of 256 (4 x 3), two pictures, one effect, and the zone
// grid of 17 x 20 logic cells.
inline world::TerrainFile SampleTerrain() {
  world::TerrainFile t;
  t.scene.tile_size = 256;
  t.scene.slice_path = "\\maps\\m1\\";
  t.scene.scene_width = 1000;
  t.scene.scene_height = 600;
  t.scene.unused13 = "kept";
  t.mini_map_width = 100;
  t.mini_map_height = 60;
  t.mini_map_name = "m1_mini";
  t.background.name = "sky";
  t.background.value3 = 0.5f;
  t.background.value7 = -3;
  for (std::uint16_t row = 1; row <= 3; ++row) {
    for (std::uint16_t column = 1; column <= 4; ++column) {
      world::SGridInfo g;
      g.column = column;
      g.row = row;
      g.slice_flags = (column + row) % 3 == 0 ? 0 : 1;
      g.unused[3] = 7;
      t.grids.push_back(g);
    }
  }
  world::TileSpriteInfo o;
  o.type = 3;
  o.resource = "tree.csprite";
  o.out_layer = 40;
  o.x = 100;
  o.y = 500;
  o.left = 80;
  o.top = 450;
  o.right = 130;
  o.bottom = 520;
  o.rotation = 15;
  o.scale_x = 1.5f;
  t.sprites.push_back(o);
  o.type = 1;
  o.resource = "fountain";
  t.sprites.push_back(o);
  o.type = 5;
  o.resource = "fire";
  o.out_layer = 91;
  t.particles.push_back(o);
  t.zone.assign(17 * 20, '1');
  t.zone[5] = '0';
  t.zone[100] = '6';
  return t;
}

// Packs a body as a terrain file whose header states `stated` as its unpacked size.
inline std::vector<std::uint8_t> Pack(const std::vector<std::uint8_t>& body, std::uint32_t stated) {
  uLongf packed = compressBound(uLong(body.size()));
  std::vector<std::uint8_t> file(12 + packed, 0);
  std::memcpy(file.data() + 8, &stated, 4);
  EXPECT_EQ(Z_OK, compress2(file.data() + 12, &packed, body.data(), uLong(body.size()), 6));
  file.resize(12 + packed);
  return file;
}

// Pictures answered when the test says so (answer()), each a solid square of the colour
// given for its name (a 2 x 2 grey one for other names); names listed in `failing` fail.
class FakePictures : public world::MapPictures {
 public:
  struct Colour {
    std::uint8_t r, g, b;
    int size;
  };
  unsigned requestPicture(const std::string& name, int priority, bool release_at_once,
                          Ready ready) override {
    const unsigned id = ++next_;
    waiting[id] = Waiting{name, std::move(ready)};
    requested.push_back(name);
    last_priority = priority;
    last_release_at_once = release_at_once;
    return id;
  }
  void cancelPicture(unsigned request) override {
    if (waiting.erase(request)) ++cancelled;
  }
  engine::Node* createAnimation(const std::string& resource) override {
    animations.push_back(resource);
    return engine::Sprite::createWithTexture(texture(resource));
  }
  engine::Node* createParticleEffect(const std::string& resource) override {
    effects.push_back(resource);
    return make_effects ? engine::Node::create() : nullptr;
  }

  // Answers every waiting request (requests made meanwhile wait for the next call).
  void answer() {
    std::map<unsigned, Waiting> now;
    now.swap(waiting);
    for (auto& w : now) {
      if (failing.count(w.second.name)) {
        w.second.ready(nullptr);
        continue;
      }
      Picture p;
      p.texture = texture(w.second.name);
      p.sort_point =
          engine::Vec2(float(p.texture->getPixelsWide()) / 2, float(p.texture->getPixelsHigh()));
      w.second.ready(&p);
    }
  }
  engine::Texture2D* texture(const std::string& name) {
    auto it = colours.find(name);
    const Colour c = it == colours.end() ? Colour{128, 128, 128, 2} : it->second;
    std::vector<std::uint8_t> rgba(std::size_t(c.size) * std::size_t(c.size) * 4, 255);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = c.r;
      rgba[i + 1] = c.g;
      rgba[i + 2] = c.b;
    }
    engine::Texture2D* t = engine::Texture2D::createWithRGBA(rgba.data(), c.size, c.size);
    if (t) t->setLinearFilter(false);
    return t;
  }

  struct Waiting {
    std::string name;
    Ready ready;
  };
  std::map<std::string, Colour> colours;
  std::map<std::string, int> failing;  // names that fail (the value is not used)
  std::map<unsigned, Waiting> waiting;
  std::vector<std::string> requested;
  std::vector<std::string> animations;
  std::vector<std::string> effects;
  bool make_effects = false;
  int cancelled = 0;
  int last_priority = 0;
  bool last_release_at_once = false;

 private:
  unsigned next_ = 0;
};

}  // namespace worldtest
