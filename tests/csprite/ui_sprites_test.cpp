// UI sprites over real csprite files: synchronous application of ready pictures, queued user
// callbacks, image-name switches, anchors, polygon sprites and 9-slice cap insets.
#include <gtest/gtest.h>

#include "csprite/poly_sprite_ui.h"
#include "csprite/scale9_sprite_ui.h"
#include "csprite/sprite_ui.h"
#include "engine/base/data.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/scene/animation.h"
#include "engine/scene/animation_frame.h"
#include "tests/csprite/csprite_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using csprite::CspriteWriter;
using cspritetest::FrameAt;

// Each test gets one file whose animations differ in the x of their region, so Cell() can tell
// them apart: "walk" starts at cell 0 and "blue" is cell 2. "nine" is a 12 x 3 region at (4, 1) of
// a 16 x 4 picture and carries the slice data.
class UiSpritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fx.ok()) GTEST_SKIP() << "no GL context";
    CspriteWriter w = cspritetest::FourCellFile();
    CspriteWriter::Sprite blue;
    blue.name = "blue";
    blue.frames.push_back(FrameAt(8, 0, 4, 4, 16, 4));
    w.sprites.push_back(blue);
    CspriteWriter::Sprite nine;
    nine.name = "nine";
    nine.frames.push_back(FrameAt(4, 1, 12, 3, 16, 4));
    w.sprites.push_back(nine);
    CspriteWriter::Slice slice{"nine", 3, false, {}};
    // Rectangle i is (i, 2i, 3, 1), so each has its own origin and a wrong index shows in the
    // result; rectangle 4 is (4, 8, 3, 1).
    for (std::uint32_t i = 0; i < 9; ++i) slice.rects.push_back({i, 2 * i, 3, 1});
    w.slices.push_back(slice);
    fx.Write("ui/panel.csprite", w.write());
  }
  // Makes the resource ready in the registry and keeps it there.
  void Preload() {
    cspritetest::Target t;
    // The pointer from Load is kept until TearDown releases it, so the resource stays ready after
    // the local target is gone.
    held = fx.Load("ui/panel.csprite", &t);
    ASSERT_EQ(held->GetState(), csprite::ResCsprite::kReady);
  }
  void TearDown() override {
    // Null when a test never preloads, and also when SetUp skipped, since TearDown runs even then.
    if (held) held->release();
  }
  int Cell(engine::Sprite* s) {
    return s->getSpriteFrame() ? int(s->getSpriteFrame()->getRect().origin.x) / 4 : -1;
  }
  cspritetest::Fixture fx;
  csprite::ResCsprite* held = nullptr;
};

TEST_F(UiSpritesTest, ReadyPictureAppliesInsideTheCallAndCallbacksRunInOrder) {
  Preload();
  csprite::SpriteUI* s = csprite::SpriteUI::create();
  std::vector<int> order;
  // No picture has been set yet, so both callbacks queue up until setResCsprite applies one.
  s->registerUserCallback([&] { order.push_back(1); });
  s->registerUserCallback([&] { order.push_back(2); });
  EXPECT_TRUE(s->setResCsprite("ui/panel.csprite", "blue"));
  EXPECT_EQ(Cell(s), 2) << "applied before the call returns";
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  s->registerUserCallback([&] { order.push_back(3); });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3})) << "a late callback runs at once";

  s->setImageName("walk");
  EXPECT_EQ(Cell(s), 0) << "a ready resource switches at once";
  s->setImageName("");
  EXPECT_NE(s->getSpriteFrame(), nullptr) << "the empty name takes the first animation";
}

TEST_F(UiSpritesTest, PictureStillLoadingOnlyStoresTheNameAndKeepsTheAnchor) {
  // Without Preload() the file is still to be loaded, so the sprite starts empty and the name set
  // below has to wait for the arrival.
  csprite::SpriteUI* s = csprite::SpriteUI::createWithFile("ui/panel.csprite");
  ASSERT_NE(s, nullptr);
  // The sprite is in no scene, so the test holds it itself while frames are pumped.
  s->retain();
  s->setAnchorPoint(engine::Vec2(0.25f, 1.0f));
  bool called = false;
  s->registerUserCallback([&] { called = true; });
  s->setImageName("blue");
  EXPECT_EQ(s->getSpriteFrame(), nullptr);
  EXPECT_STREQ(s->getImageName(), "blue");
  ASSERT_TRUE(fx.Pump([&] { return s->isSourceLoaded(); }));
  EXPECT_TRUE(called);
  EXPECT_EQ(Cell(s), 2);
  EXPECT_EQ(s->getAnchorPoint(), engine::Vec2(0.25f, 1.0f));
  EXPECT_EQ(s->getResName(), "ui/panel.csprite");
  s->release();
}

TEST_F(UiSpritesTest, FailedPictureLeavesTheSpriteEmptyWithALogLine) {
  testsupport::LogCapture log;
  csprite::SpriteUI* s = csprite::SpriteUI::createWithResCSpriteLoader("ui/panel.csprite", "none");
  s->retain();
  bool called = false;
  s->registerUserCallback([&] { called = true; });
  // The wait is for the log line because a failed picture never sets isSourceLoaded() and never
  // runs the callbacks.
  fx.Pump([&] { return log.mentions("SpriteUI: no picture"); });
  EXPECT_TRUE(log.contains("SpriteUI: no picture [none] in [ui/panel.csprite]"));
  EXPECT_EQ(s->getSpriteFrame(), nullptr);
  EXPECT_FALSE(called);
  EXPECT_FALSE(s->isSourceLoaded());
  s->release();
}

TEST_F(UiSpritesTest, FourPointPolygonCoversThePictureWithTwoTriangles) {
  Preload();
  csprite::PolySpriteUI* p =
      csprite::PolySpriteUI::create("ui/panel.csprite", engine::Vec2(0, 0), engine::Vec2(1, 0),
                                    engine::Vec2(1, 1), engine::Vec2(0, 1));
  ASSERT_NE(p, nullptr);
  // Both triangles share the diagonal from corner 0 to corner 2 but run round it in opposite
  // directions, so their winding differs.
  EXPECT_EQ(p->getIndices(), (std::vector<std::uint16_t>{0, 1, 2, 0, 3, 2}));
  // The picture is 16 x 4: the corners land on its corners.
  EXPECT_EQ(p->getPositions(), (std::vector<float>{0, 0, 16, 0, 16, 4, 0, 4}));
  EXPECT_EQ(p->getAnchorPoint(), engine::Vec2(0, 0));
  // Pairs of fractions of the picture, with y counted from the top, unlike the corners above:
  // (0.5, 0.5) becomes (8, 2) and (1, 1) becomes (16, 0).
  const float coords[6] = {0.5f, 0.5f, 1, 1, 0, 1};
  // Three vertices allow indices 0 to 2, so index 3 makes create return null.
  const int bad[3] = {0, 1, 3};
  EXPECT_EQ(csprite::PolySpriteUI::create("ui/panel.csprite", coords, 3, bad), nullptr);
  const int good[3] = {0, 1, 2};
  csprite::PolySpriteUI* tri = csprite::PolySpriteUI::create("ui/panel.csprite", coords, 3, good);
  ASSERT_NE(tri, nullptr);
  // Vertices (8, 2), (16, 0), (0, 0): ((0 + 8) / 2, (0 + 2) / 2).
  EXPECT_EQ(tri->getCenter(), engine::Vec2(4, 1));
  // The centre as a fraction of the 16 x 4 picture: 4 / 16 and 1 / 4. The four-corner form keeps
  // its anchor at (0, 0).
  EXPECT_EQ(tri->getAnchorPoint(), engine::Vec2(0.25f, 0.25f));
}

TEST_F(UiSpritesTest, NineSliceTakesItsCapInsetsFromTheSliceData) {
  Preload();
  csprite::Scale9SpriteUI* s =
      csprite::Scale9SpriteUI::createWithResCSpriteLoader("ui/panel.csprite", "nine");
  ASSERT_NE(s, nullptr);
  // Mode 3: rectangle 4 (4, 8, 3, 1) moved by the region origin (4, 1).
  EXPECT_EQ(s->getCapInsets(), engine::Rect(8, 9, 3, 1));

  engine::SpriteFrame* f = held->GetAnimationByName("blue")->getFrames()[0]->getSpriteFrame();
  // Modes 1 and 2 use rectangle 1, (2, 5, 3, 4), moved by the region origin (8, 0) to (10, 5, 3,
  // 4). Without stretch, mode 1 shrinks it to zero width at its right edge, x = 10 + 3 = 13, and
  // mode 2 to zero height at y = 5 + 4 = 9. Modes 0 and 7 give an empty rectangle.
  struct Case {
    int mode;
    bool stretch;
    engine::Rect expected;
  } cases[] = {
      {0, false, engine::Rect()},
      {1, true, engine::Rect(10, 5, 3, 4)},
      {1, false, engine::Rect(13, 5, 0, 4)},
      {2, true, engine::Rect(10, 5, 3, 4)},
      {2, false, engine::Rect(10, 9, 3, 0)},
      {7, true, engine::Rect()},
  };
  f->clearSliceRects();
  f->addSliceRect(engine::Rect(0, 0, 1, 1));
  f->addSliceRect(engine::Rect(2, 5, 3, 4));
  for (const Case& c : cases) {
    f->setSliceMode(c.mode);
    f->setSliceStretch(c.stretch);
    EXPECT_EQ(csprite::Scale9SpriteUI::CapInsetsOf(f), c.expected) << c.mode << c.stretch;
  }
  // The frame belongs to the shared resource, so the slice data set for the cases is taken off
  // again.
  f->setSliceMode(0);
  f->clearSliceRects();

  // A missing animation in a ready resource still yields a sprite object, only an empty one.
  csprite::Scale9SpriteUI* failed =
      csprite::Scale9SpriteUI::createWithResCSpriteLoader("ui/panel.csprite", "none");
  EXPECT_EQ(failed->getSpriteFrame(), nullptr);
  EXPECT_FALSE(failed->isSourceLoaded());
}

TEST_F(UiSpritesTest, PictureFromBytesInMemoryIsFreedAsSoonAsNobodyHoldsIt) {
  const cspritetest::Bytes png = cspritetest::SolidPng(4, 4, {7, 7, 7, 255});
  engine::Data data(png.data(), png.size());
  csprite::SpriteUI* s = csprite::SpriteUI::createWithData(&data, "mem/icon.png");
  ASSERT_NE(s, nullptr);
  s->retain();
  ASSERT_TRUE(fx.Pump([&] { return s->isSourceLoaded(); }));
  EXPECT_EQ(s->getContentSize(), engine::Size(4, 4));
  // A whole frame passes while the sprite still uses the picture, which shows that the registry
  // keeps it for as long as it has a user.
  fx.Frame();
  EXPECT_NE(fx.registry->GetByName("mem/icon.png"), nullptr);
  s->release();  // the sprite goes, and with it the only user of the picture
  // The registry drops the unused picture during a frame, so one has to run before the lookup.
  fx.Frame();
  EXPECT_EQ(fx.registry->GetByName("mem/icon.png"), nullptr);
}

}  // namespace
