// The renderer's script surface: a script builds frames, sprites, nine slices and animations,
// runs them on a scene drawn headless, and reads the draw statistics back.
#include "engine/script/lua_engine_render.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "engine/base/director.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/renderer.h"
#include "engine/script/script_engine.h"
#include "tests/engine/script/script_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kW = 64;

// Each test gets its own director, view and script state, because TearDown destroys the singletons
// that SetUp creates. Nothing carries over from one test to the next, so scenes, cached frames and
// Lua globals have to be built again in each script.
class LuaEngineRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripts name their picture without a directory, so the root has to point at the
    // temporary directory before a script runs.
    engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets.path());
    director = engine::Director::getInstance();
    view = engine::GLView::createWithRect("game", engine::Rect(0, 0, kW, kW));
    ASSERT_NE(view, nullptr);
    director->setOpenGLView(view);
    // A fixed step makes time depend on the number of mainLoop calls and not on the machine's
    // speed; the animation test counts frames on that basis.
    director->setFixedDeltaTime(0.05);
    director->getRenderer()->setClearColor(engine::Color4F(0, 0, 0, 1));
    L = engine::ScriptEngine::getInstance()->getLuaState();
    // An 8 x 8 picture: left half red, right half blue.
    std::vector<std::uint8_t> px(8 * 8 * 4);
    for (int i = 0; i < 64; ++i) {
      // Column i % 8 picks the channel: 0 to 3 set byte 0 (red), 4 to 7 set byte 2 (blue). For i =
      // 5, bytes 22 and 23 become 255, an opaque blue pixel. All rows are alike, so a vertical
      // flip does not change the picture.
      px[std::size_t(i) * 4 + ((i % 8) < 4 ? 0 : 2)] = 255;
      px[std::size_t(i) * 4 + 3] = 255;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 8;
    image.height = 8;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, assets.file("halves.png").c_str(), 0, px.data(), 0,
                                        nullptr));
  }
  void TearDown() override {
    // The script state is closed while the director still exists, since script objects and native
    // nodes refer to each other.
    engine::ScriptEngine::destroyInstance();
    engine::Director::destroyInstance();
    engine::FileUtils::destroyInstance();
  }
  std::string run(const std::string& code) { return scripttest::runChunk(L, code); }
  std::string global(const char* name) { return scripttest::globalText(L, name); }
  // "r,g,b" at (x, y), y from the bottom.
  std::string at(const std::vector<std::uint8_t>& px, int x, int y) const {
    // The pixels are stored from the top row down, so y is turned over first. For (16, 32) the row
    // is 64 - 1 - 32 = 31 and the offset is (31 * 64 + 16) * 4 = 8000.
    const std::uint8_t* p = &px[(std::size_t(kW - 1 - y) * kW + std::size_t(x)) * 4];
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  }

  testsupport::TempDir assets;
  engine::Director* director = nullptr;
  engine::GLView* view = nullptr;
  lua_State* L = nullptr;
};

TEST_F(LuaEngineRenderTest, ScriptsBuildSpritesFromFramesAndReadTheDrawCalls) {
  // The results are left in globals because the chunk's locals are gone by the time the checks
  // below read them.
  ASSERT_EQ(run(R"(
    local scene = engine.Scene:create()
    engine.Director:getInstance():runWithScene(scene)
    local whole = engine.Sprite:create("halves.png")
    local tex = whole:getTexture()
    local right = engine.SpriteFrame:create(tex, {x = 4, y = 0, width = 4, height = 8})
    engine.SpriteFrameCache:getInstance():addSpriteFrame(right, "right")
    local s = engine.Sprite:createWithSpriteFrameName("right")
    same_frame = s:getSpriteFrame() == right
    s:setScale(4)
    s:setPosition(16, 32)
    s:setGlobalZOrder(2)
    scene:addChild(s)
    local t = engine.Sprite:createWithSpriteFrame(right)
    t:setSpriteFrame(engine.SpriteFrame:create(tex, {x = 0, y = 0, width = 4, height = 8}))
    t:setFlippedX(true)
    t:setFlippedY(true)
    flipped = t:isFlippedX() and t:isFlippedY()
    t:setScale(4)
    t:setPosition(48, 32)
    scene:addChild(t)
    t:setBlendFunc({src = 1, dst = 771})
    blend_src, blend_dst = t:getBlendFunc()
    missing = engine.Sprite:createWithSpriteFrameName("nope") == nil
    by_name = s:setSpriteFrame("right")
    rect = right:getRect().width
  )"),
            "");
  EXPECT_EQ(global("same_frame"), "true");
  EXPECT_EQ(global("flipped"), "true");
  EXPECT_EQ(global("blend_src"), "1");
  EXPECT_EQ(global("blend_dst"), "771");
  EXPECT_EQ(global("missing"), "true");
  EXPECT_EQ(global("by_name"), "true");
  EXPECT_EQ(global("rect"), "4");
  // The pixels and the draw statistics both come from this frame, so it has to run before either
  // is read.
  ASSERT_EQ(director->mainLoop(), engine::Director::FrameResult::kRan);
  std::vector<std::uint8_t> px = view->readPixels();
  EXPECT_EQ(at(px, 16, 32), "0,0,255");  // the right half
  // The sprite was created with the right half, so red proves that setSpriteFrame replaced its
  // frame. The left half is one colour, so the flips themselves are checked only through the
  // getters.
  EXPECT_EQ(at(px, 48, 32), "255,0,0");  // the left half, flipped
  // Two sprites of one texture but other blend functions: two draw calls of 4 vertices.
  ASSERT_EQ(run("calls = engine.Director:getInstance():getDrawCalls()"
                " verts = engine.Director:getInstance():getDrawnVertices()"),
            "");
  EXPECT_EQ(global("calls"), "2");
  EXPECT_EQ(global("verts"), "8");
}

TEST_F(LuaEngineRenderTest, NineSlicesAndAnimationsFromScripts) {
  ASSERT_EQ(run(R"(
    local scene = engine.Scene:create()
    engine.Director:getInstance():runWithScene(scene)
    local nine = engine.Scale9Sprite:create("halves.png", {x = 2, y = 2, width = 4, height = 4})
    nine:setContentSize({width = 40, height = 20})
    insets = nine:getCapInsets().width
    size = nine:getContentSize().width
    scene:addChild(nine)
    local tex = engine.Sprite:create("halves.png"):getTexture()
    local a = engine.SpriteFrame:create(tex, {x = 0, y = 0, width = 4, height = 8})
    local b = engine.SpriteFrame:create(tex, {x = 4, y = 0, width = 4, height = 8})
    local anim = engine.Animation:createWithSpriteFrames({a, b}, 0.1, 1)
    duration = anim:getDuration()
    frames = anim:getFrameCount()
    sprite = engine.Sprite:createWithSpriteFrame(a)
    scene:addChild(sprite)
    local act = engine.Animate:create(anim)
    act:setTag(7)
    sprite:runAction(act)
    same_action = sprite:getActionByTag(7) == act
    frame_a, frame_b = a, b
    bad_nine = engine.Scale9Sprite:create("none.png", {x = 0, y = 0, width = 0, height = 0})
  )"),
            "");
  // The insets keep the 4 given at creation although the content was stretched to 40 x 20.
  EXPECT_EQ(global("insets"), "4");
  EXPECT_EQ(global("size"), "40");
  // Two frames of 0.1 s played once make 0.2 s. The value comes back as text made from floating
  // point, hence the tolerance.
  EXPECT_NEAR(std::stod(global("duration")), 0.2, 1e-6);
  EXPECT_EQ(global("frames"), "2");
  EXPECT_EQ(global("same_action"), "true");
  EXPECT_EQ(global("bad_nine"), "nil");
  for (int i = 0; i < 4; ++i) director->mainLoop();  // 0, .05, .1, .15 s: frame b from .1 s
  // The script kept both frames in globals so that this later chunk can compare them. At 0.15 s
  // the animation is inside the second frame's span, 0.1 to 0.2 s, and has not ended yet.
  ASSERT_EQ(run("shows_b = sprite:getSpriteFrame() == frame_b"), "");
  EXPECT_EQ(global("shows_b"), "true");
}

}  // namespace
