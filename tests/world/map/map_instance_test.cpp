// The map: which map objects have nodes as the camera moves, the events of logical objects and
// zones, walk queries and paths on the zone grid, editor picking, and the script surface.
#include "world/map/map_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "csprite/res_csprite_manager.h"
#include "engine/base/director.h"
#include "engine/platform/file_utils.h"
#include "engine/renderer/renderer.h"
#include "engine/script/script_engine.h"
#include "resource/res_service.h"
#include "tests/engine/script/script_test_support.h"
#include "tests/support/headless_director.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/world/world_fixtures.h"
#include "world/lua_world.h"
#include "world/map/i_terrian_object_aoi_call_back.h"
#include "world/scene/camera.h"
#include "world/scene/game_scene.h"
#include "world/scene/render_group.h"
#include "world/terrain/terrain.h"

namespace {

using engine::Vec2;
using engine::Vec3;
using world::AABB;
using world::GameScene;
using world::MapInstance;
using world::TerrianSegInfo;

// Kept outside the callbacks because a callback deletes itself in Free(). The fixture owns this
// object, and TearDown releases the map before the fixture's members go, so a late line still has
// somewhere to land.
struct Events {
  std::vector<std::string> lines;
};

// Turns each callback into one line of text such as "one enter 7,8", so that a test can compare a
// whole sequence, order included. Create it with new and hand it to the map; the test must not
// delete it, since Free() does.
class RecordingCallback : public world::ITerrianObjectAOICallBack {
 public:
  RecordingCallback(Events* e, std::string tag) : e_(e), tag_(std::move(tag)) {}
  void ObjectEnterAOI(std::int32_t a, std::int32_t b) override { add("enter", a, b); }
  void ObjectLeaveAOI(std::int32_t a, std::int32_t b) override { add("leave", a, b); }
  void MainRoleEnterZone(std::int32_t a, std::int32_t b) override { add("zone enter", a, b); }
  void MainRoleLeaveZone(std::int32_t a, std::int32_t b) override { add("zone leave", a, b); }
  // The line is written before the delete because tag_ and e_ are members and are gone afterwards.
  void Free() override {
    e_->lines.push_back(tag_ + " free");
    delete this;
  }

 private:
  void add(const char* what, int a, int b) {
    e_->lines.push_back(tag_ + " " + what + " " + std::to_string(a) + "," + std::to_string(b));
  }
  Events* e_;
  std::string tag_;
};

// Both corners lie at z 0, so the boxes made here differ in x and y alone.
AABB Box(float x0, float y0, float x1, float y1) { return AABB(Vec3(x0, y0, 0), Vec3(x1, y1, 0)); }

// A 960 x 640 window: with the eye at (0, 0) the visible rectangle is (-480, -320, 960, 640).
class MapInstanceTest : public ::testing::Test {
 protected:
  // The order matters: the director has to exist before the scene can run in it, and the map is
  // built on that scene and the director's scheduler. The fake pictures go in before the first
  // frames, so the tiles of a test ask the fake for their art.
  void SetUp() override {
    host = std::make_unique<testsupport::HeadlessDirector>(960, 640, 1.0 / 60);
    ASSERT_NE(host->view(), nullptr);
    director = host->director();
    scene = GameScene::create();
    director->runWithScene(scene);
    map = MapInstance::create(scene, director->getScheduler());
    // This reference keeps the map alive across the frames of a test; TearDown gives it back.
    map->retain();
    map->setPictures(&pictures);
    frames(2);  // the scene has a real visible rectangle and the map has committed with it
  }
  // Runs even when an ASSERT in SetUp returned early, hence the null check on map. The map is
  // released while the director still exists, and the host goes last.
  void TearDown() override {
    if (map) map->release();
    engine::ScriptEngine::destroyInstance();
    host.reset();
  }
  // A failing ASSERT leaves this helper but not the calling test, which goes on with its next
  // line.
  void frames(int n) {
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(director->mainLoop(), engine::Director::FrameResult::kRan);
  }
  // Creates an object and then fills it in by name, as the setters look tiles up by name. The
  // resource is the name plus ".res", which is the key to use in pictures.colours. The position is
  // the middle of the box's lower edge: (580, 0)-(620, 40) gives (600, 0). A test that needs
  // another position sets it afterwards.
  TerrianSegInfo* tile(const char* name, int type, const AABB& box, int layer = 50) {
    TerrianSegInfo* t = map->CreateTile(type, name, std::string(name) + ".res");
    EXPECT_NE(t, nullptr);
    map->SetTileOutLayer(name, layer);
    map->SetTileBox(name, box);
    map->SetTilePosition(name, Vec2((box.min.x + box.max.x) / 2, box.min.y));
    return t;
  }
  // A zone grid of columns x rows from rows of text, top row first ('#' blocked, digits as
  // the file stores them, '.' walkable).
  void zone(const std::vector<std::string>& rows) {
    // The width comes from the first row, so the rows must all have that length; a shorter one
    // would be read past its end.
    const int h = int(rows.size()), w = int(rows[0].size());
    std::vector<std::uint8_t> bytes(std::size_t(w * h));
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y) {
        // Text runs from the top down while y grows upwards, so the row index is turned round:
        // with three rows, y 0 reads rows[2].
        const char c = rows[std::size_t(h - 1 - y)][std::size_t(x)];
        // Cells are stored column by column. In a grid of height 3 the cell (4, 0) is byte 4 * 3 +
        // 0 = 12. The values are character codes, '3' for a wall and '1' for open ground, not the
        // numbers 3 and 1.
        bytes[std::size_t(x * h + y)] = c == '#' ? '3' : c == '.' ? '1' : std::uint8_t(c);
      }
    ASSERT_TRUE(map->CreateZoneInfo(bytes.data(), bytes.size(), w, h));
  }

  std::unique_ptr<testsupport::HeadlessDirector> host;
  engine::Director* director = nullptr;
  GameScene* scene = nullptr;
  MapInstance* map = nullptr;
  worldtest::FakePictures pictures;
  Events events;
};

// With the margin the area ends at x 480 + 128 = 608. The near box starts at 580 and is in; the
// far one starts at 680 and is out.
TEST_F(MapInstanceTest, ObjectsWithin128PixelsOfTheVisibleRectangleHaveNodes) {
  // Right edge of the visible rectangle is x 480.
  TerrianSegInfo* near = tile("near", 1, Box(580, 0, 620, 40));
  TerrianSegInfo* far = tile("far", 1, Box(680, 0, 720, 40));
  frames(2);
  EXPECT_TRUE(near->rendered);
  ASSERT_NE(near->node, nullptr);
  EXPECT_EQ(near->node->getParent(), scene->getRenderGroup(50));
  EXPECT_EQ(near->node->getPosition(), Vec2(600, 0));
  EXPECT_FALSE(far->rendered);
  EXPECT_EQ(far->node, nullptr);
  // One entry means that the far object did not even ask for its picture.
  EXPECT_EQ(pictures.animations, std::vector<std::string>{"near.res"});

  // The camera moves right by 200: the far one comes in, the near one stays.
  scene->getCamera()->setEyeXY(200, 0);
  // The area now spans x -480 + 200 - 128 = -408 to 680 + 128 = 808, which takes in both boxes.
  frames(2);
  EXPECT_TRUE(far->rendered);
  EXPECT_TRUE(near->rendered);
  scene->getCamera()->setEyeXY(-400, 0);
  // The right edge is now 80 + 128 = 208, left of both boxes.
  frames(2);
  EXPECT_FALSE(near->rendered);
  EXPECT_EQ(near->node, nullptr);
  // The nodes must be taken out of their group, not just forgotten by the tile.
  EXPECT_EQ(scene->getRenderGroup(50)->getChildrenCount(), 0u);
}

// Type 3 gets its picture through a request that is answered later, so the tile can be inside the
// area and still have no node. The test drives that gap by hand with pictures.answer().
TEST_F(MapInstanceTest, StillPicturesArePlacedByTheirSortPointAndCancelledWhenTheyLeave) {
  pictures.colours["rock.res"] = worldtest::FakePictures::Colour{200, 0, 0, 40};
  TerrianSegInfo* rock = tile("rock", 3, Box(100, 100, 140, 140));
  map->SetTilePosition("rock", Vec2(120, 100));
  frames(1);
  ASSERT_EQ(pictures.requested, std::vector<std::string>{"rock.res"});
  EXPECT_EQ(pictures.last_priority, 8);
  EXPECT_EQ(rock->node, nullptr);  // not there yet
  pictures.answer();
  ASSERT_NE(rock->node, nullptr);
  // Sort point (20, 40) of a 40 x 40 box: anchor ((40 - 20) / 40, (40 - 40) / 40); the
  // picture is centred on the object's position and stands on the sort point.
  EXPECT_EQ(rock->node->getAnchorPoint(), Vec2(0.5f, 0.0f));
  // With anchor y 0 the position is the picture's lower edge: 100 - 40 / 2 = 80 puts the centre of
  // the 40 high picture at y 100, where the tile stands.
  EXPECT_EQ(rock->node->getPosition(), Vec2(120, 80));
  EXPECT_EQ(rock->node->getBoundingBox().getMidY(), 100.0f);
  EXPECT_EQ(rock->node->getOpacity(), 127);  // 127.5 as it starts
  EXPECT_EQ(rock->node->getParent(), scene->getRenderGroup(50));
  frames(1);
  EXPECT_EQ(rock->node->getDepthMode(), -1);  // depth computed once
  // The depth comes from the node's own position, y 80, and not from the tile's position, y 100.
  EXPECT_EQ(rock->node->getLocalZOrder(), world::RenderGroup::depthOf(120, 80));

  // Out and back in before the picture came: the request is cancelled and asked again.
  scene->getCamera()->setEyeXY(-2000, 0);
  frames(2);
  EXPECT_EQ(rock->node, nullptr);
  scene->getCamera()->setEyeXY(0, 0);
  frames(2);
  scene->getCamera()->setEyeXY(-2000, 0);
  frames(2);
  // Two departures but one cancellation: at the first the picture had already been delivered, so
  // there was no request left to cancel.
  EXPECT_EQ(pictures.cancelled, 1);
  EXPECT_TRUE(pictures.waiting.empty());

  map->SetAlphaSpriteValue(0.5f);
  EXPECT_EQ(map->GetAlphaSpriteValue(), 0.5f);
  // Values above 1 are held at 1.
  map->SetAlphaSpriteValue(3.0f);
  EXPECT_EQ(map->GetAlphaSpriteValue(), 1.0f);
}

TEST_F(MapInstanceTest, DeletedTilesDoNotShiftWhichObjectAnEventNames) {
  // With ids taken from list positions, deleting "a" would make b's leave event clear c.
  TerrianSegInfo* b = nullptr;
  TerrianSegInfo* c = nullptr;
  tile("a", 1, Box(0, 0, 10, 10));
  b = tile("b", 1, Box(-400, 0, -390, 10));
  c = tile("c", 1, Box(400, 0, 410, 10));
  frames(1);
  ASSERT_TRUE(b->rendered && c->rendered);
  EXPECT_TRUE(map->DelTile("a"));
  EXPECT_FALSE(map->DelTile("a"));
  EXPECT_EQ(map->getTileCount(), 2u);
  // The area is now x 700 - 480 - 128 = 92 to 1308: b ends at -390 and is out, c starts at 400 and
  // is in.
  scene->getCamera()->setEyeXY(700, 0);  // b leaves, c stays
  frames(2);
  EXPECT_FALSE(b->rendered);
  EXPECT_TRUE(c->rendered);
  EXPECT_NE(c->node, nullptr);
  // A new tile takes a's old number and is told apart from the others.
  TerrianSegInfo* d = tile("d", 1, Box(700, 0, 710, 10));
  frames(1);
  EXPECT_TRUE(d->rendered);
  EXPECT_TRUE(c->rendered);
}

// Covers what each type leaves behind after a frame, then the setters on a tile that already has a
// node, where a change must reach the node at once.
TEST_F(MapInstanceTest, TileSettersAndTypes) {
  testsupport::LogCapture log;
  TerrianSegInfo* odd = tile("odd", 9, Box(0, 0, 10, 10));
  TerrianSegInfo* none = tile("none", 4, Box(0, 0, 10, 10));
  TerrianSegInfo* fx = tile("fx", 5, Box(0, 0, 10, 10));
  TerrianSegInfo* anim = tile("anim", 1, Box(0, 0, 10, 10));
  frames(1);
  EXPECT_TRUE(log.contains("Terrian Format Error!"));
  // A type the map does not know still counts as rendered, so rendered being true does not prove
  // that node is set. Code that uses node has to check it.
  EXPECT_TRUE(odd->rendered);
  EXPECT_EQ(odd->node, nullptr);
  EXPECT_EQ(none->node, nullptr);
  EXPECT_EQ(fx->node, nullptr);  // no effect made for it
  EXPECT_EQ(pictures.effects, std::vector<std::string>{"fx.res"});

  engine::Node* node = anim->node;
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(map->SetTileOutLayer("anim", 50));  // the current layer: nothing moves
  EXPECT_EQ(node->getParent(), scene->getRenderGroup(50));
  // A new layer moves the existing node to the other group; the same pointer is still valid
  // afterwards.
  EXPECT_TRUE(map->SetTileOutLayer("anim", 60));
  EXPECT_EQ(node->getParent(), scene->getRenderGroup(60));
  EXPECT_TRUE(map->SetTilePosition("anim", Vec2(3, 4)));
  EXPECT_EQ(node->getPosition(), Vec2(3, 4));
  EXPECT_TRUE(map->SetTileScale("anim", Vec2(2, 3)));
  EXPECT_EQ(node->getScaleY(), 3.0f);
  struct Case {
    const char* name;
    bool ok;
  };
  // An unknown name makes the setters and GetTileBox return false, so the same list of calls
  // serves both cases.
  for (const Case& c : {Case{"anim", true}, Case{"missing", false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(map->SetTilePosition(c.name, Vec2()), c.ok);
    EXPECT_EQ(map->SetTileScale(c.name, Vec2(1, 1)), c.ok);
    EXPECT_EQ(map->SetTileOrient(c.name, engine::Quaternion()), c.ok);
    EXPECT_EQ(map->SetTileShowLevel(c.name, 3), c.ok);
    EXPECT_EQ(map->SetTileBox(c.name, Box(0, 0, 10, 10)), c.ok);
    engine::Rect r;
    EXPECT_EQ(map->GetTileBox(c.name, r), c.ok);
  }
  EXPECT_EQ(anim->show_level, 3);
}

// Entering and leaving are worked out at UpdateTerrianNode(), from the state at that moment
// against the last one reported. The callbacks are told in the order they were registered, and the
// map takes ownership of them.
TEST_F(MapInstanceTest, LogicalObjectsTellEveryCallbackInOrderAndOnlyAtCommits) {
  map->setObjectAOICallback(new RecordingCallback(&events, "one"));
  map->setObjectAOICallback(new RecordingCallback(&events, "two"));
  const std::uint32_t h = map->CreateObjectInfo(7, 8, Vec2(0, 0), Vec2(10, 10));
  // The object lies within the camera's area already, but it does not become active before the
  // commit.
  EXPECT_FALSE(map->IsObjectActive(h));
  map->UpdateTerrianNode();
  EXPECT_EQ(events.lines, (std::vector<std::string>{"one enter 7,8", "two enter 7,8"}));
  EXPECT_TRUE(map->IsObjectActive(h));

  // Out of the area and back before the next commit: nothing.
  events.lines.clear();
  map->SetCameraBox(Box(5000, 5000, 6000, 6000));
  // Both moves fall between two commits and cancel out, so the object stays active without a leave
  // and enter pair.
  map->SetCameraBox(Box(-100, -100, 100, 100));
  map->UpdateTerrianNode();
  EXPECT_TRUE(events.lines.empty());

  map->SetCameraBox(Box(5000, 5000, 6000, 6000));
  map->UpdateTerrianNode();
  EXPECT_EQ(events.lines, (std::vector<std::string>{"one leave 7,8", "two leave 7,8"}));
  EXPECT_FALSE(map->IsObjectActive(h));

  map->DelObjectInfo(h);
  EXPECT_FALSE(map->IsObjectActive(h));
  map->SceneObjectEnterAOI(0);   // no longer registered: ignored
  map->SceneObjectEnterAOI(99);  // outside the list
  // Still the two leave lines from above: neither deleting an object that had already left nor the
  // two stray calls added anything.
  EXPECT_EQ(events.lines.size(), 2u);
}

// The zone is first covered by the camera box alone, which must stay silent, and then by the main
// role's position, which must report it.
TEST_F(MapInstanceTest, ZonesAnswerOnlyTheMainRole) {
  map->setObjectAOICallback(new RecordingCallback(&events, "cb"));
  map->CreateZoneInfo(1, 2, Vec2(1000, 1000), Vec2(50, 50));
  map->SetCameraBox(Box(900, 900, 1100, 1100));
  map->UpdateTerrianNode();
  EXPECT_TRUE(events.lines.empty());
  map->SetMainRolePos(1000, 1000);
  map->UpdateTerrianNode();
  EXPECT_EQ(events.lines, std::vector<std::string>{"cb zone enter 1,2"});
  map->SetMainRolePos(0, 0);
  map->UpdateTerrianNode();
  // The list was not cleared after the enter line, so only the last entry is compared.
  EXPECT_EQ(events.lines.back(), "cb zone leave 1,2");

  // Clearing tells what is still inside, then frees the callbacks.
  map->SetMainRolePos(1000, 1000);
  map->UpdateTerrianNode();
  events.lines.clear();
  map->ClearAllTile();
  // The order counts: a callback has to hear of the leave before it is freed, as it deletes itself
  // in Free().
  EXPECT_EQ(events.lines, (std::vector<std::string>{"cb zone leave 1,2", "cb free"}));
}

// Map objects share one pool of 65536 handles with the viewers, so the failure has to come back as
// a value the caller can test.
TEST_F(MapInstanceTest, HandlesRunOutAt65536Boxes) {
  testsupport::LogCapture log;
  std::uint32_t last = 0;
  int made = 0;
  // The bound of 70000 ends the loop even if no call is ever refused.
  for (int i = 0; i < 70000 && last != 0xFFFFFFFFu; ++i, ++made)
    last = map->CreateObjectInfo(i, 0, Vec2(float(i), 0), Vec2(1, 1));
  EXPECT_EQ(last, 0xFFFFFFFFu);
  // made also counts the refused call: 65534 objects fit beside the viewers, and the next attempt
  // brings it to 65535.
  EXPECT_EQ(made, 65536 - 2 + 1);  // the two viewers hold two handles
  EXPECT_FALSE(map->IsObjectActive(last));
  // A tile needs a handle from the same pool, so its creation fails too and returns null.
  EXPECT_EQ(map->CreateTile(1, "late", "x"), nullptr);
}

TEST_F(MapInstanceTest, ZoneQueriesAndWalkPoints) {
  zone({
      "..........",
      ".#####..6.",
      "....5...2.",
  });
  struct Case {
    float x, y;
    int zone;
    bool block, safe, shadow;
  };
  // Coordinates are cut down to a cell, so 4.9 falls in column 4. Columns run from 0 to 9 and rows
  // from 0 to 2; a wall and a point outside the grid both read as zone 0 and as blocked. Zone 6 is
  // both a safe and a shadow area, while 5 and 2 are one each.
  const Case cases[] = {
      {0, 0, 1, false, false, false},   {1, 1, 0, true, false, false},
      {4.9f, 0, 5, false, true, false}, {8, 0, 2, false, false, true},
      {8, 1, 6, false, true, true},     {-1, 0, 0, true, false, false},
      {10, 0, 0, true, false, false},   {0, 3, 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(map->GetZoneInfo(c.x, c.y), c.zone);
    EXPECT_EQ(map->IsBlock(c.x, c.y), c.block);
    EXPECT_EQ(map->IsSafeArea(c.x, c.y), c.safe);
    EXPECT_EQ(map->IsShadowArea(c.x, c.y), c.shadow);
  }
  EXPECT_EQ(map->FixWalkPoint(Vec2(0, 0), Vec2(3, 0)), Vec2(3, 0));  // walkable: as asked
  EXPECT_EQ(map->FixWalkPoint(Vec2(3, 0), Vec2(3, 1)), Vec2(3, 0));  // stops before the wall
  // The wall at (3, 1) lies between the two points, yet the target comes back as asked because its
  // own cell is walkable. The way there is not checked in that case.
  EXPECT_EQ(map->FixWalkPoint(Vec2(3, 0), Vec2(3, 2)), Vec2(3, 2));
  EXPECT_EQ(map->FindWalkDirPoint(Vec2(0, 0), Vec2(0, 1)), Vec2(0, 2));  // the grid's edge
  EXPECT_EQ(map->FindWalkDirPoint(Vec2(2, 0), Vec2(0, 5)), Vec2(2, 0));  // the wall
  // A zero direction has no length to step along; the answer is the starting point.
  EXPECT_EQ(map->FindWalkDirPoint(Vec2(2, 0), Vec2(0, 0)), Vec2(2, 0));
  EXPECT_TRUE(map->lineDDA(0, 0, 9, 0));
  // The line has to cross row 1 near its middle, about x 4.5, and columns 1 to 5 are wall there.
  EXPECT_FALSE(map->lineDDA(0, 0, 9, 2));
  EXPECT_TRUE(map->IsStraightLine(Vec2(1, 1), Vec2(0, 0)));  // from a blocked cell outwards
  EXPECT_FALSE(map->IsStraightLine(Vec2(0, 0), Vec2(20, 0)));
  EXPECT_EQ(map->FindStraightEnd(Vec2(0, 2), Vec2(0, 0), 3), Vec2(0, 2));

  // With the grid switched off the same points, those outside it included, read as zone 1 and
  // unblocked, and a line may run past the grid's end.
  map->SetUseZoneInfo(false);
  for (const Case& c : cases) {
    EXPECT_EQ(map->GetZoneInfo(c.x, c.y), 1);
    EXPECT_FALSE(map->IsBlock(c.x, c.y));
  }
  EXPECT_TRUE(map->IsStraightLine(Vec2(0, 0), Vec2(20, 0)));
}

TEST_F(MapInstanceTest, WalkingADirectionStopsAfterThirtySteps) {
  zone({std::string(60, '.')});
  // The direction's length does not count: (2, 0) moves one cell a step, so thirty steps end at x
  // 30 and not at 60.
  EXPECT_EQ(map->FindWalkDirPoint(Vec2(0, 0), Vec2(2, 0)), Vec2(30, 0));
  // Here the grid's edge comes first, after 59 - 40 = 19 steps.
  EXPECT_EQ(map->FindWalkDirPoint(Vec2(40, 0), Vec2(1, 0)), Vec2(59, 0));
}

TEST_F(MapInstanceTest, EditorPicksTheTopmostNodeUnderThePoint) {
  // Pick ids can be set in editor mode only, as the last check of this test shows, so the mode has
  // to be on before SetTilePickInfo().
  map->SetEditorMode(true);
  pictures.colours["a.res"] = worldtest::FakePictures::Colour{1, 1, 1, 40};
  pictures.colours["b.res"] = worldtest::FakePictures::Colour{1, 1, 1, 40};
  tile("a", 1, Box(-20, 0, 20, 40));
  tile("b", 1, Box(-20, -10, 20, 30));
  EXPECT_TRUE(map->SetTilePickInfo("a", 11, 1));
  EXPECT_TRUE(map->SetTilePickInfo("b", 12, 1));
  // tile() had put the two at y 0 and -10, the lower edges of their boxes; these calls lift them
  // to 20 and 10. The pictures overlap, so the pick must choose by depth.
  map->SetTilePosition("a", Vec2(0, 20));
  map->SetTilePosition("b", Vec2(0, 10));  // lower: in front
  frames(2);
  // Window x 480 is world x 0, where both objects stand. The id 12 belongs to b.
  EXPECT_EQ(map->GetPickObject(480, 300, 0), 12);
  // Nothing lies under this point, and 0 is the answer for that, so an object with pick id 0 could
  // not be told from a miss.
  EXPECT_EQ(map->GetPickObject(10, 10, 0), 0);
  map->SetEditorMode(false);
  EXPECT_FALSE(map->SetTilePickInfo("a", 13, 1));
}

TEST_F(MapInstanceTest, ScriptSurface) {
  // A terrain file read through the service, the scripts' callbacks, queries and paths.
  testsupport::TempDir assets;
  engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets.path());
  world::TerrainFile t = worldtest::SampleTerrain();
  // 17 columns of 20 cells, stored column by column like the grid in zone().
  t.zone.assign(17 * 20, '1');
  // Column 5 starts at byte 5 * 20 = 100. Rows 0 to 18 become wall and row 19 stays open, which
  // leaves one way round.
  for (int y = 0; y < 19; ++y) t.zone[std::size_t(5 * 20 + y)] = '3';  // a wall at x 5
  const std::vector<std::uint8_t> bytes = t.Write();
  ASSERT_TRUE(
      testsupport::writeFile(assets.file("maps/m1.ter"), std::string(bytes.begin(), bytes.end())));
  resource::ResService* service = resource::ResService::getInstance();
  // The service must be running before the script asks for the terrain file.
  service->Start();

  lua_State* L = engine::ScriptEngine::getInstance()->getLuaState();
  ASSERT_EQ(register_all_world(L), 1);
  ASSERT_EQ(scripttest::runChunk(L, R"(
    local director = engine.Director:getInstance()
    local scene = director:getRunningScene()
    map = engine.MapInstance:create(scene, director:getScheduler())
    log = {}
    map:asyncLoadTerrainFile("maps/m1.ter", function() log[#log + 1] = "finish" end,
      function(done, total, fraction) log[#log + 1] = string.format("progress %d/%d %g", done, total, fraction) end)
  )"),
            "");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The load ends over later frames, so the main loop is run until the script's log holds two
  // lines, one progress and one finish. The deadline turns a load that never ends into a failed
  // comparison below instead of a hang.
  while (scripttest::runChunk(L, "done = #log") == "" && scripttest::globalText(L, "done") != "2" &&
         std::chrono::steady_clock::now() < until) {
    frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Results are left in globals as text, so that they can be compared one by one below. findWay
  // returns a flat list x, y, x, y, and so on. The chunk also tries GetZoneInfo with two numbers
  // and with a table, and passes nil for the callback it does not need.
  ASSERT_EQ(scripttest::runChunk(L, R"(
    result = table.concat(log, ";")
    sizes = string.format("%d %d %d %d %d %d %d", map:GetSceneWidth(), map:GetSceneHeight(),
      map:GetTileSize(), map:GetLogicTileWidth(), map:GetLogicTileHeight(),
      map:GetMiniMapWidth(), map:GetMiniMapHeight())
    zones = string.format("%d %d %s %s %s", map:GetZoneInfo(5, 3), map:GetZoneInfo({x = 1, y = 1}),
      tostring(map:IsBlock(5, 3)), tostring(map:IsSafeArea(1, 1)), tostring(map:IsShadowArea(1, 1)))
    local w = map:findWay({x = 3, y = 3}, {x = 8, y = 3}, 0)
    way = table.concat(w, ",")
    local straight = map:findWay({x = 1, y = 1}, {x = 1, y = 1}, 0)
    same = table.concat(straight, ",")
    map:SetUseZoneInfo(false)
    off = table.concat(map:findWay({x = 3, y = 3}, {x = 8, y = 3}, 0), ",")
    map:SetUseZoneInfo(true)
    local p = map:FindWalkDirPoint({x = 3, y = 3}, {x = 1, y = 0})
    walk = p.x .. "," .. p.y
    local columns, rows, values = map:getZoneData()
    zdata = columns .. "x" .. rows .. ":" .. #values
    seen = {}
    map:setObjectAOICallback(function(a, b) seen[#seen + 1] = "enter " .. a .. "," .. b end,
      function(a, b) seen[#seen + 1] = "leave " .. a .. "," .. b end,
      function(a, b) seen[#seen + 1] = "zone " .. a .. "," .. b end, nil)
    handle = map:CreateObjectInfo(3, 4, {x = 0, y = 0}, {x = 5, y = 5})
    zoneHandle = map:CreateZoneInfo(5, 6, {x = 2000, y = 2000}, {x = 5, y = 5})
    map:SetMainRolePos(2000, 2000)
    map:UpdateTerrianNode()
    active = tostring(map:IsObjectActive(handle)) .. "," .. table.concat(seen, ";")
  )"),
            "");
  EXPECT_EQ(scripttest::globalText(L, "result"), "progress 3/3 1;finish");
  EXPECT_EQ(scripttest::globalText(L, "sizes"), "1000 600 256 60 30 100 60");
  // The first cell (5, 3) is in the wall: zone 0 and blocked. The cell (1, 1) is plain ground,
  // zone 1, neither safe nor shadow.
  EXPECT_EQ(scripttest::globalText(L, "zones"), "0 1 true false false");
  // Around the wall's open end at the top (y 19), from the start towards the target.
  EXPECT_EQ(scripttest::globalText(L, "way").substr(0, 4), "3,3,");
  EXPECT_EQ(scripttest::globalText(L, "way").substr(scripttest::globalText(L, "way").size() - 4),
            ",8,3");
  // Row 19 holds the only gap in the wall, so a valid way from x 3 to x 8 has to pass a point with
  // y 19.
  EXPECT_NE(scripttest::globalText(L, "way").find(",19,"), std::string::npos);
  // Start and target in one cell still give two points, not an empty list.
  EXPECT_EQ(scripttest::globalText(L, "same"), "1,1,1,1");
  // Without the grid there is no wall to go round, so the way is just its two ends.
  EXPECT_EQ(scripttest::globalText(L, "off"), "3,3,8,3");
  // The walk from x 3 stops at 4, the last cell before the wall.
  EXPECT_EQ(scripttest::globalText(L, "walk"), "4,3");
  EXPECT_EQ(scripttest::globalText(L, "zdata"), "17x20:340");
  EXPECT_EQ(scripttest::globalText(L, "active"), "true,enter 3,4;zone 5,6");
  EXPECT_EQ(scene->getRenderGroup(GameScene::kGroundGroup)->getChildrenCount(), 1u);  // the ground

  // A wrong call on the callback setter names the hand-written binding.
  EXPECT_EQ(
      scripttest::runChunk(L, "engine.MapInstance.setObjectAOICallback(5, nil, nil, nil, nil)")
          .rfind("error in function 'lua_engine_MapInstance_SetObjectAOICallback'.", 0),
      0u);
  // The script's map is cleared and collected while the Lua state and the service still exist,
  // since the map holds Lua functions as callbacks and loaded its terrain through the service.
  ASSERT_EQ(scripttest::runChunk(L, "map:ClearAllTile() map = nil collectgarbage()"), "");
  service->Stop();
  resource::ResService::destroyInstance();
}

}  // namespace

namespace {

// Uses no fixture, because the director has to go before the map does, the reverse of TearDown's
// order.
TEST(MapInstanceLifetime, AMapReleasedAfterTheDirectorWentCreatesNoNewDirector) {
  // A script can hold the map past the director's tear-down; clearing it then let go of its
  // pending pictures, which asked the director's clock and so made a fresh director.
  auto host = std::make_unique<testsupport::HeadlessDirector>(64, 64, 1.0 / 60);
  engine::Director* director = host->director();
  world::GameScene* scene = world::GameScene::create();
  director->runWithScene(scene);
  world::MapInstance* map = world::MapInstance::create(scene, director->getScheduler());
  // Stands in for the reference a script would hold; it is the one that outlives the director.
  map->retain();
  map->CreateTile(3, "rock", "pics/none.png");
  map->SetTileBox("rock", world::AABB(engine::Vec3(0, 0, 0), engine::Vec3(10, 10, 0)));
  ASSERT_EQ(director->mainLoop(), engine::Director::FrameResult::kRan);
  // The test depends on this: without a pending request the release below would have nothing to
  // let go of and would prove nothing.
  ASSERT_NE(map->findTile("rock")->picture_request, 0u);  // still on its way
  host.reset();
  EXPECT_FALSE(engine::Director::hasInstance());
  map->release();
  EXPECT_FALSE(engine::Director::hasInstance());
  // These instances are shared by the whole process, so they are dropped here and do not carry
  // over into later tests.
  csprite::ResCspriteManager::releaseInstance();
  resource::ResService::destroyInstance();
}

}  // namespace
