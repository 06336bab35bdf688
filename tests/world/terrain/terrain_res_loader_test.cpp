// The terrain loader: a terrain file read through the resource service and handed to the map
// record by record, and what it does with missing and damaged files.
#include "world/terrain/terrain_res_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/file_utils.h"
#include "resource/res_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/world/world_fixtures.h"
#include "world/terrain/i_terrian_load_call_back.h"
#include "world/terrain/terrain_map_target.h"

namespace {

using world::AABB;
using world::TerrianSegInfo;

// Keeps what the loader handed over.
class RecordingMap : public world::TerrainMapTarget {
 public:
  void SetSceneInfo(int w, int h, int s) override { scene_calls.push_back({w, h, s}); }
  void SetMiniMapInfo(int w, int h, const std::string& name) override {
    mini_w = w;
    mini_h = h;
    mini_name = name;
  }
  void SetBackGroundInfo(const world::BackGroundInfo& info) override { background = info.name; }
  void LoadTerrainData(const world::SGlobalTerrainData& g, const world::SGridInfo* grids,
                       std::size_t count) override {
    ground = g;
    grid_records.assign(grids, grids + count);
  }
  // Each object is held by unique_ptr, so the raw pointer returned here stays good when the vector
  // grows. A vector of plain TerrianSegInfo values would move them on growth and leave the loader
  // writing through a dead pointer.
  TerrianSegInfo* CreateTile(int type, const std::string& name, const std::string& res) override {
    objects.push_back(std::make_unique<TerrianSegInfo>());
    objects.back()->type = type;
    objects.back()->name = name.c_str();
    objects.back()->resource = res.c_str();
    return objects.back().get();
  }
  // Searches by name from the oldest object on and gives null for an unknown name, which the
  // setters below turn into false. Two objects of one name would send both sets of values to the
  // first.
  TerrianSegInfo* find(const std::string& name) {
    for (auto& o : objects)
      if (name == o->name.c_str()) return o.get();
    return nullptr;
  }
  bool SetTileBox(const std::string& n, const AABB& box) override {
    // The comma operator stores the box and then yields true, so finding the object and reporting
    // success fit in one return. The other setters work the same way.
    if (auto* o = find(n)) return o->box = box, true;
    return false;
  }
  bool SetTilePosition(const std::string& n, const engine::Vec2& p) override {
    if (auto* o = find(n)) return o->position = p, true;
    return false;
  }
  bool SetTileScale(const std::string& n, const engine::Vec2& s) override {
    if (auto* o = find(n)) return o->scale = s, true;
    return false;
  }
  bool SetTileOrient(const std::string& n, const engine::Quaternion& q) override {
    if (auto* o = find(n)) return o->orientation = q, true;
    return false;
  }
  bool SetTileOutLayer(const std::string& n, int layer) override {
    if (auto* o = find(n)) return o->out_layer = layer, true;
    return false;
  }
  bool SetTileShowLevel(const std::string& n, int level) override {
    if (auto* o = find(n)) return o->show_level = level, true;
    return false;
  }
  // Only the name is noted, in call order, so a test can check both which objects were updated and
  // in what sequence.
  void UpdateObject(TerrianSegInfo* o) override { updated.push_back(o->name.c_str()); }
  // With the sample's 1000 x 600 scene, cells of 60 x 30 give a zone grid of 17 x 20: 1000 / 60 is
  // 16.67 and counts as 17, 600 / 30 is exactly 20.
  int GetLogicTileWidth() const override { return 60; }
  int GetLogicTileHeight() const override { return 30; }
  bool CreateZoneInfo(const std::uint8_t* b, std::size_t n, int c, int r) override {
    // The bytes are copied, so later checks do not depend on the loader's buffer still being
    // there.
    zone.assign(b, b + n);
    zone_columns = c;
    zone_rows = r;
    return true;
  }

  struct Scene {
    int w, h, s;
  };
  std::vector<Scene> scene_calls;
  // -1 here and "untouched" below are values the loader would not send for the sample, which tells
  // a call that never came from one with zeros or an empty name.
  int mini_w = -1, mini_h = -1;
  std::string mini_name = "untouched";
  std::string background;
  world::SGlobalTerrainData ground;
  std::vector<world::SGridInfo> grid_records;
  std::vector<std::unique_ptr<TerrianSegInfo>> objects;
  std::vector<std::string> updated;
  std::vector<std::uint8_t> zone;
  int zone_columns = 0, zone_rows = 0;
};

// Kept apart from the callback because the callback deletes itself in Free(); the calls must still
// be readable afterwards. The journal is not owned by the callback and has to outlive it.
struct Journal {
  std::vector<std::string> calls;
};

class RecordingCallback : public world::ITerrianLoadCallBack {
 public:
  explicit RecordingCallback(Journal* j) : j_(j) {}
  void LoadTerrianFinish() override { j_->calls.push_back("finish"); }
  // The fraction is written as a whole percentage, cut and not rounded, so 3 of 3 with 1.0 reads
  // "progress 3/3 100".
  void LoadTerrianProgress(int done, int total, float f) override {
    j_->calls.push_back("progress " + std::to_string(done) + "/" + std::to_string(total) + " " +
                        std::to_string(int(f * 100)));
  }
  // The entry is written before the delete, as j_ is gone after it. Instances must come from new,
  // and nobody may touch one once Free() has run.
  void Free() override {
    j_->calls.push_back("free");
    delete this;
  }

 private:
  Journal* j_;
};

class TerrainResLoaderTest : public ::testing::Test {
 protected:
  // The member initialisers run before this body, so the first loader is built without a service.
  // That is enough for tests that pass bytes to analyseFileToMgr(); tests that read files replace
  // it with one that has the running service.
  TerrainResLoaderTest() {
    engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets.path());
    service = new resource::ResService();
    service->Start();
  }
  ~TerrainResLoaderTest() override {
    // The loader goes first, while the service it may have a request with is still alive. Waiting
    // for the members' own destruction would also be too late for the journal, which is declared
    // after the loader and so destroyed before it.
    loader.reset();
    service->Stop();
    service->release();
  }
  // Calls update() from the test's thread until the condition holds, sleeping 1 ms between calls
  // to let other threads work. The condition is tested before the clock, so one that is already
  // met needs no update, and a load that never arrives gives false after 20 seconds instead of
  // hanging.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      service->update(0.016f);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Returns void because ASSERT_TRUE can only be used in a function that does.
  void WriteSample() {
    const std::vector<std::uint8_t> bytes = worldtest::SampleTerrain().Write();
    ASSERT_TRUE(testsupport::writeFile(assets.file("maps/m1.ter"),
                                       std::string(bytes.begin(), bytes.end())));
  }

  testsupport::TempDir assets;
  resource::ResService* service = nullptr;
  RecordingMap map;
  std::unique_ptr<world::TerrainResLoader> loader =
      std::make_unique<world::TerrainResLoader>(&map, nullptr);
  Journal journal;
};

TEST_F(TerrainResLoaderTest, AFileReadThroughTheServiceFillsTheMap) {
  WriteSample();
  loader = std::make_unique<world::TerrainResLoader>(&map, service);
  loader->asyncLoad("maps/m1.ter", new RecordingCallback(&journal));
  // Nothing may be reported from inside asyncLoad() itself; results wait for the updates made by
  // PumpUntil().
  EXPECT_TRUE(journal.calls.empty());
  ASSERT_TRUE(PumpUntil([&] { return !journal.calls.empty(); }));
  // The pump stops at the first entry, so this also demands that all three calls come within the
  // same update. The 3 matches the sample's two sprites and one particle effect.
  EXPECT_EQ(journal.calls, (std::vector<std::string>{"progress 3/3 100", "finish", "free"}));

  ASSERT_EQ(map.scene_calls.size(), 1u);
  EXPECT_EQ(map.scene_calls[0].w, 1000);
  EXPECT_EQ(map.scene_calls[0].h, 600);
  EXPECT_EQ(map.scene_calls[0].s, 256);
  EXPECT_EQ(map.mini_name, "m1_mini");
  EXPECT_EQ(map.mini_w, 100);
  EXPECT_EQ(map.mini_h, 60);
  EXPECT_EQ(map.background, "sky");
  EXPECT_EQ(map.ground.columns, 4);
  EXPECT_EQ(map.ground.rows, 3);
  EXPECT_EQ(map.ground.quarter_tile, 64);
  EXPECT_EQ(map.ground.flags, 1u);
  EXPECT_EQ(map.ground.slice_path, "maps/m1/");  // from \maps\m1\ .
  EXPECT_EQ(map.grid_records.size(), 12u);
  // The row comes first in the name and each number is padded to two digits: column 3, row 7 gives
  // 0703.
  EXPECT_EQ(map.ground.generateSliceName(3, 7), "maps/m1/0703.csprite");

  ASSERT_EQ(map.objects.size(), 3u);
  const TerrianSegInfo& tree = *map.objects[0];
  EXPECT_STREQ(tree.name.c_str(), "ter_sprite_1");
  EXPECT_STREQ(tree.resource.c_str(), "tree.csprite");
  EXPECT_EQ(tree.type, 3);
  EXPECT_EQ(tree.out_layer, 40);
  EXPECT_EQ(tree.position, engine::Vec2(100, 100));    // y 500 flipped in 600
  EXPECT_EQ(tree.box.min, engine::Vec3(80, 80, 0));    // 600 - bottom 520
  EXPECT_EQ(tree.box.max, engine::Vec3(130, 150, 0));  // 600 - top 450
  // A rotation by an angle has w = cos(angle / 2), so twice the arc cosine gives back the 15
  // degrees in radians. It cannot tell the direction, which the sign of z in the next check does.
  EXPECT_NEAR(2 * std::acos(tree.orientation.w), 15 * 0.017453292f, 1e-5f);
  EXPECT_NEAR(tree.orientation.z, std::sin(15 * 0.017453292f / 2), 1e-5f);
  EXPECT_EQ(tree.scale, engine::Vec2(1.5f, 1.0f));
  EXPECT_STREQ(map.objects[1]->name.c_str(), "ter_sprite_2");
  const TerrianSegInfo& fire = *map.objects[2];
  // Numbers are counted per kind: this is the third object but the first particle effect, so it
  // ends in 1.
  EXPECT_STREQ(fire.name.c_str(), "ter_partical_1");
  EXPECT_EQ(fire.box.min, engine::Vec3(80, 450, 0));  // particle boxes as stored
  EXPECT_EQ(fire.box.max, engine::Vec3(130, 520, 0));
  EXPECT_EQ(fire.position, engine::Vec2(100, 100));
  EXPECT_EQ(fire.out_layer, 91);
  EXPECT_EQ(fire.show_level, 1);
  // The particle effect is missing from the list on purpose: UpdateObject() is expected for
  // sprites alone.
  EXPECT_EQ(map.updated, (std::vector<std::string>{"ter_sprite_1", "ter_sprite_2"}));

  EXPECT_EQ(map.zone_columns, 17);  // 1000 / 60 up
  EXPECT_EQ(map.zone_rows, 20);     // 600 / 30
  EXPECT_EQ(map.zone.size(), 340u);
  // The sample sets this one byte to '6' among '1's, so a grid shifted by a single byte would fail
  // here.
  EXPECT_EQ(map.zone[100], '6');
}

TEST_F(TerrainResLoaderTest, AMissingFileIsLoggedAndStillFinishes) {
  testsupport::LogCapture log;
  loader = std::make_unique<world::TerrainResLoader>(&map, service);
  loader->asyncLoad("maps/none.ter", new RecordingCallback(&journal));
  ASSERT_TRUE(PumpUntil([&] { return !journal.calls.empty(); }));
  EXPECT_TRUE(log.contains("Can't Find Terrain Data!"));
  // A missing file still sends the whole sequence, with a total of 0 reported as 100 percent, so
  // whoever waits for the finish is not left waiting. The untouched map is what shows that nothing
  // was read.
  EXPECT_EQ(journal.calls, (std::vector<std::string>{"progress 0/0 100", "finish", "free"}));
  EXPECT_TRUE(map.scene_calls.empty());
}

TEST_F(TerrainResLoaderTest, ANewLoadCancelsThePendingOneAndFreesItsListener) {
  WriteSample();
  loader = std::make_unique<world::TerrainResLoader>(&map, service);
  Journal first;
  loader->asyncLoad("maps/m1.ter", new RecordingCallback(&first));
  loader->asyncLoad("maps/m1.ter", new RecordingCallback(&journal));
  // The first listener is freed within the second asyncLoad(), before any update, and hears
  // neither progress nor finish.
  EXPECT_EQ(first.calls, std::vector<std::string>{"free"});
  ASSERT_TRUE(PumpUntil([&] { return !journal.calls.empty(); }));
  EXPECT_EQ(journal.calls.back(), "free");
  EXPECT_EQ(map.scene_calls.size(), 1u);  // parsed once
  // Further updates give a late answer to the cancelled request the chance to show up, which would
  // add to the first journal.
  for (int i = 0; i < 20; ++i) service->update(0.016f);
  EXPECT_EQ(first.calls.size(), 1u);

  // Stopping before delivery: no finish, the listener is freed.
  Journal stopped;
  loader->asyncLoad("maps/m1.ter", new RecordingCallback(&stopped));
  loader->Stop();
  for (int i = 0; i < 50; ++i) service->update(0.016f);
  EXPECT_EQ(stopped.calls, std::vector<std::string>{"free"});
  EXPECT_FALSE(loader->isPending());
}

TEST_F(TerrainResLoaderTest, DamagedFilesFillNothingAndSayWhy) {
  const std::vector<std::uint8_t> good = worldtest::SampleTerrain().Write();
  std::vector<std::uint8_t> body = worldtest::SampleTerrain().WriteBody();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> lying_count = body;
  // The offset adds up to 33, the 9 being the length of the sample's slice path \maps\m1\. A
  // longer path or another field before the count means redoing the sum.
  lying_count[4 + 4 + 9 + 4 + 4 + 4 + 4] = 0xFF;  // grid count, low byte: 12 -> 255
  // The cases fail at different stages. The false grid count is packed with its true size, so it
  // unpacks properly and must be caught while reading records; the size case claims 100 bytes more
  // than the body has.
  const Case cases[] = {
      {"cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"inflated size lies", worldtest::Pack(body, std::uint32_t(body.size() + 100))},
      {"grid count lies", worldtest::Pack(lying_count, std::uint32_t(lying_count.size()))},
      {"header only", std::vector<std::uint8_t>(12, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    RecordingMap fresh;
    world::TerrainResLoader l(&fresh, nullptr);
    EXPECT_FALSE(l.analyseFileToMgr(c.bytes.data(), c.bytes.size()));
    // The damage can lie well inside the body, so an empty map shows that the file is checked
    // before anything is handed over.
    EXPECT_TRUE(fresh.scene_calls.empty());
    EXPECT_TRUE(fresh.objects.empty());
    // Fatal, because the next line reads lines()[0].
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.mentions("[terrain] ")) << log.lines()[0];
    EXPECT_TRUE(log.mentions("nothing loaded"));
  }
}

TEST_F(TerrainResLoaderTest, AnEmptyMiniMapNameLeavesTheMapsMiniMapAlone) {
  world::TerrainFile t = worldtest::SampleTerrain();
  t.mini_map_name.clear();
  t.background.name.clear();
  const std::vector<std::uint8_t> bytes = t.Write();
  ASSERT_TRUE(loader->analyseFileToMgr(bytes.data(), bytes.size()));
  // The file still states 100 x 60 for the mini map; the empty name alone keeps the call from
  // being made.
  EXPECT_EQ(map.mini_name, "untouched");
  EXPECT_EQ(map.mini_w, -1);
  EXPECT_EQ(map.background, "");
}

TEST_F(TerrainResLoaderTest, AShortZoneGridIsHandedOverAsItIsAndLogged) {
  world::TerrainFile t = worldtest::SampleTerrain();
  t.zone.resize(100);
  const std::vector<std::uint8_t> bytes = t.Write();
  testsupport::LogCapture log;
  ASSERT_TRUE(loader->analyseFileToMgr(bytes.data(), bytes.size()));
  // The column count still comes from the scene size, so a map may receive fewer bytes than
  // columns times rows, here 100 for 340 cells, and has to go by the byte count.
  EXPECT_EQ(map.zone.size(), 100u);
  EXPECT_EQ(map.zone_columns, 17);
  EXPECT_TRUE(log.mentions("zone grid of 100 bytes for 17 x 20 cells"));
}

TEST_F(TerrainResLoaderTest, FuzzedFilesNeverFeedTheMapOutOfRange) {
  // Random byte changes of a good file: each is refused or read; whatever reaches the map
  // stays within what the file holds.
  const std::vector<std::uint8_t> body = worldtest::SampleTerrain().WriteBody();
  // The fixed seed repeats the same sequence of numbers on each run, so a failing round can be
  // found again.
  std::mt19937 rng(13);
  testsupport::LogCapture log;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> b = body;
    const int changes = 1 + int(rng() % 4);
    for (int i = 0; i < changes; ++i) b[rng() % b.size()] = std::uint8_t(rng());
    // Packed after the changes, so the zlib stream and the stated size are right and the damage
    // gets through to the record reader. Changing the packed bytes would mostly test the
    // unpacking.
    const std::vector<std::uint8_t> file = worldtest::Pack(b, std::uint32_t(b.size()));
    RecordingMap fresh;
    world::TerrainResLoader l(&fresh, nullptr);
    if (!l.analyseFileToMgr(file.data(), file.size())) continue;
    // A changed byte can turn a count into a huge number. These limits tie what arrives to the
    // size of the body, so a count taken on trust would fail them.
    EXPECT_LE(fresh.zone.size(), b.size());
    EXPECT_LE(fresh.grid_records.size(), b.size() / 16);
    EXPECT_LE(fresh.objects.size(), b.size() / 52);
  }
}

}  // namespace
