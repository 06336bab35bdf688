// The GUI's picture parts take images of csprite resources: "resource:image" shows that image
// once the resource is ready, and the text reads back for copies.
#include <gtest/gtest.h>

#include "engine/renderer/sprite_frame.h"
#include "gui/parts/image_sprite.h"
#include "gui/property/control_property_manager.h"
#include "tests/csprite/csprite_test_support.h"

namespace {

using csprite::CspriteWriter;
using cspritetest::FrameAt;

// Writes a csprite file with an extra sprite named blue, then points both picture parts at it by
// "resource:image" text. The frame arrives later, so the test pumps the fixture until it appears.
// Tests are skipped without a GL context, and the property manager singleton is released after
// each one.
class ImageSpriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fx.ok()) GTEST_SKIP() << "no GL context";
    CspriteWriter w = cspritetest::FourCellFile();
    CspriteWriter::Sprite blue;
    blue.name = "blue";
    // The 8 is the x the test later finds in the frame's rectangle, which tells this cell from the
    // others.
    blue.frames.push_back(FrameAt(8, 0, 4, 4, 16, 4));
    w.sprites.push_back(blue);
    fx.Write("ui/panel.csprite", w.write());
  }
  void TearDown() override { gui::ControlPropertyManager::releaseInstance(); }
  cspritetest::Fixture fx;
};

TEST_F(ImageSpriteTest, ResourceImagesComeFromTheCspriteResource) {
  gui::ImageSprite* sprite = gui::ImageSprite::create();
  // The sprite has no parent, so the test holds its own reference while Pump waits.
  sprite->retain();
  sprite->setGUIType(2);
  gui::PropertySet* set = gui::ControlPropertyManager::sharePropManger()->getPropertySet(2);
  set->setProperty(sprite, "Image", "ui/panel.csprite:blue");
  // The text reads back at once, without waiting for the resource.
  EXPECT_EQ(set->getProperty(sprite, "Image"), "ui/panel.csprite:blue");
  ASSERT_TRUE(fx.Pump([&] { return sprite->getSpriteFrame() != nullptr; }));
  EXPECT_EQ(int(sprite->getSpriteFrame()->getRect().origin.x), 8);  // the blue cell

  gui::ImageScale9Sprite* nine = gui::ImageScale9Sprite::create("ui/panel.csprite:blue");
  nine->retain();
  ASSERT_TRUE(fx.Pump([&] { return nine->getSpriteFrame() != nullptr; }));
  EXPECT_EQ(nine->getImageText(), "ui/panel.csprite:blue");
  nine->release();
  sprite->release();
}

}  // namespace
