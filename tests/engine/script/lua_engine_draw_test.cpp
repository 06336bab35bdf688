// Drawing nodes and actions as the scripts reach them: a scene built by a script is drawn
// headless and read back; actions started from a script move nodes over frames and call back
// into the script.
#include "engine/script/lua_engine_draw.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
}

#include "engine/base/director.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/font_rasterizer.h"
#include "engine/renderer/renderer.h"
#include "engine/script/script_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kW = 160, kH = 96;

class LuaEngineDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets.path());
    director = engine::Director::getInstance();
    view = engine::GLView::createWithRect("game", engine::Rect(0, 0, kW, kH));
    ASSERT_NE(view, nullptr);
    director->setOpenGLView(view);
    director->setFixedDeltaTime(0.025);
    director->getRenderer()->setClearColor(engine::Color4F(0, 0, 0, 1));
    L = engine::ScriptEngine::getInstance()->getLuaState();
  }
  void TearDown() override {
    engine::ScriptEngine::destroyInstance();
    engine::Director::destroyInstance();
    engine::FontRasterizer::destroyInstance();
    engine::FileUtils::destroyInstance();
  }

  // Runs a chunk; "" on success, else the message without its position.
  std::string run(const std::string& code) {
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
      lua_settop(L, 0);
      static const std::regex kPosition(R"(^\[string "[^\n]*"\]:\d+: )");
      return std::regex_replace(msg, kPosition, "", std::regex_constants::format_first_only);
    }
    return "";
  }
  double number(const std::string& expr) {
    EXPECT_EQ(run("_v = " + expr), "");
    lua_getglobal(L, "_v");
    double v = lua_tonumber(L, -1);
    lua_settop(L, 0);
    return v;
  }
  const std::uint8_t* pixel(const std::vector<std::uint8_t>& px, int x, int y_from_top) {
    return &px[(std::size_t(y_from_top) * kW + x) * 4];
  }
  void writePng(const std::string& rel, int w, int h, const std::uint8_t rgba[4]) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], rgba, 4);
    ASSERT_TRUE(testsupport::writeFile(assets.file(rel), ""));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = unsigned(w);
    image.height = unsigned(h);
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(
        png_image_write_to_file(&image, assets.file(rel).c_str(), 0, px.data(), 0, nullptr));
  }

  testsupport::TempDir assets;
  engine::Director* director = nullptr;
  engine::GLView* view = nullptr;
  lua_State* L = nullptr;
};

TEST_F(LuaEngineDrawTest, ScriptBuiltSceneIsDrawn) {
  const std::uint8_t white[4] = {255, 255, 255, 255};
  writePng("pics/hero.png", 8, 8, white);
  ASSERT_EQ(run(R"(
    local scene = engine.Scene:create()
    -- Left half dark blue; the label on it, the sprite on the right.
    local bg = engine.LayerColor:create({r = 0, g = 0, b = 128, a = 255}, 80, 96)
    scene:addChild(bg)
    label = engine.Label:create("Hi", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 28)
    label:setColor({r = 255, g = 0, b = 0})
    label:setPosition(40, 48)
    scene:addChild(label, 1)
    -- An 8x8 white picture tinted green, scaled to 32x32 around its centre at (120, 48).
    hero = engine.Sprite:create("pics/hero.png")
    hero:setColor({r = 0, g = 255, b = 0})
    hero:setScale(4)
    hero:setAnchorPoint(0.5, 0.5)
    hero:setPosition(120, 48)
    scene:addChild(hero)
    -- Half-transparent, turned a quarter: a 20x4 bar becomes 4x20.
    bar = engine.LayerColor:create({r = 255, g = 255, b = 0, a = 255}, 20, 4)
    bar:setOpacity(128)
    bar:setAnchorPoint({x = 0.5, y = 0.5})
    bar:setRotation(90)
    bar:setPosition(150, 80)
    scene:addChild(bar)
    engine.Director:getInstance():runWithScene(scene)
    missing = engine.Label:create("x", "no/such/font.ttf", 12)
    nothing = engine.Sprite:create("no/such.png")
  )"), "");
  ASSERT_EQ(director->mainLoop(), engine::Director::FrameResult::kRan);
  std::vector<std::uint8_t> px = view->readPixels();
  ASSERT_EQ(px.size(), std::size_t(kW) * kH * 4);

  // Background: dark blue on the left half, the clear colour on the right.
  EXPECT_EQ(pixel(px, 2, 2)[2], 128);
  EXPECT_EQ(pixel(px, 2, 2)[0], 0);
  EXPECT_EQ(pixel(px, 90, 2)[2], 0);
  // Label: red strokes only inside its box, around (40, 48).
  int red = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < 80; ++x) {
      const std::uint8_t* p = pixel(px, x, y);
      if (p[0] > 200 && p[1] < 40) {
        ++red;
        EXPECT_NEAR(x, 40, 25);
        EXPECT_NEAR(y, 48, 20);
      }
    }
  EXPECT_GT(red, 40);
  // Sprite: green over 104..135, nothing just outside.
  EXPECT_EQ(pixel(px, 106, 48)[1], 255);
  EXPECT_EQ(pixel(px, 133, 48)[1], 255);
  EXPECT_EQ(pixel(px, 106, 48)[0], 0);
  EXPECT_EQ(pixel(px, 101, 48)[1], 0);
  EXPECT_EQ(pixel(px, 138, 48)[1], 0);
  // Bar: upright after the turn (x 148..151, y 70..89 from the bottom), half yellow.
  EXPECT_NEAR(pixel(px, 150, kH - 1 - 85)[0], 128, 3);
  EXPECT_EQ(pixel(px, 156, kH - 1 - 80)[0], 0);
  // Unreadable font or picture: nil, nothing raised.
  EXPECT_EQ(run("assert(missing == nil and nothing == nil)"), "");
  EXPECT_EQ(run("assert(label:getString() == 'Hi' and hero:getScale() == 4 and "
                "bar:getOpacity() == 128 and bar:getRotation() == 90)"), "");
}

TEST_F(LuaEngineDrawTest, ActionsMoveNodesAndCallTheScript) {
  ASSERT_EQ(run(R"(
    local scene = engine.Scene:create()
    engine.Director:getInstance():runWithScene(scene)
    hero = engine.Node:create()
    hero:setPosition(10, 20)
    scene:addChild(hero)
    calls = 0
    -- The callback is only reachable through the action: `kept` sees it collected once the
    -- action has released its handle.
    kept = setmetatable({}, {__mode = "v"})
    local done = function() calls = calls + 1 end
    kept[1] = done
    walk = engine.Sequence:create({engine.MoveBy:create(0.1, 100, 0), engine.DelayTime:create(0.05),
                                   engine.CallFunc:create(done), engine.MoveTo:create(0.1, {x = 0, y = 0})})
    done = nil
    assert(math.abs(walk:getDuration() - 0.25) < 1e-6)
    assert(hero:runAction(walk) == walk)
    assert(hero:runAction(walk) == nil)  -- already running
    spinner = engine.Node:create()
    scene:addChild(spinner)
    spinner:runAction(engine.RepeatForever:create(engine.Sequence:create(
        engine.MoveBy:create(0.05, 1, 0), engine.CallFunc:create(function() spins = (spins or 0) + 1 end))))
  )"), "");
  // 0.1 s at 0.025 s a frame: the first frame is progress 0, the fifth reaches the end.
  for (int i = 0; i < 3; ++i) director->mainLoop();
  double x = number("(hero:getPosition())");
  EXPECT_GT(x, 10.0);
  EXPECT_LT(x, 110.0);
  for (int i = 0; i < 2; ++i) director->mainLoop();
  EXPECT_FLOAT_EQ(number("(hero:getPosition())"), 110.0f);
  EXPECT_EQ(number("calls"), 0);
  for (int i = 0; i < 10; ++i) director->mainLoop();
  EXPECT_EQ(number("calls"), 1);
  EXPECT_NEAR(number("(hero:getPosition())"), 0.0, 1e-3);
  EXPECT_EQ(number("hero:getNumberOfRunningActions()"), 0);

  double spins = number("spins");
  EXPECT_GE(spins, 2);
  EXPECT_EQ(number("spinner:getNumberOfRunningActions()"), 1);
  ASSERT_EQ(run("spinner:stopAllActions()"), "");
  for (int i = 0; i < 5; ++i) director->mainLoop();
  EXPECT_EQ(number("spins"), spins);
  EXPECT_EQ(number("spinner:getNumberOfRunningActions()"), 0);

  // The finished sequence's last owner is the script object: once collected, the CallFunc
  // goes and releases its function.
  EXPECT_EQ(number("kept[1] and 1 or 0"), 1);
  ASSERT_EQ(run("walk = nil; collectgarbage(); collectgarbage()"), "");
  EXPECT_EQ(number("kept[1] and 1 or 0"), 0);

  // Still running when the script host goes first (as at the end of a run): the director's
  // actions drop their handles without touching the closed state.
  ASSERT_EQ(run("spinner:runAction(engine.RepeatForever:create(engine.Sequence:create("
                "engine.DelayTime:create(0.01), engine.CallFunc:create(function() end))))"), "");
  director->mainLoop();
  engine::ScriptEngine::destroyInstance();
  director->mainLoop();
}

TEST_F(LuaEngineDrawTest, BadCallsFailWithTheBindingTexts) {
  testsupport::LogCapture log;
  ASSERT_EQ(run("n = engine.Node:create(); s = engine.Sprite:create()"), "");
  // Too many arguments: logged and raised.
  EXPECT_EQ(run("n:setRotation(1, 2)"), "ferror in function 'lua_engine_Node_setRotation'.");
  EXPECT_TRUE(log.contains("setRotation has wrong number of arguments: 2, was expecting 1 \n"));
  EXPECT_EQ(run("engine.MoveBy:create(1)"), "ferror in function 'lua_engine_MoveBy_create'.");
  EXPECT_TRUE(log.contains("create has wrong number of arguments: 1, was expecting 3\n"));
  // Not the class's object.
  EXPECT_EQ(run("engine.Label.setString(n, 'x')"),
            "ferror in function 'lua_engine_Label_setString'.");
  // Values that do not convert end the call quietly, without results.
  EXPECT_EQ(run("assert(n:runAction(n) == nil)"), "");
  EXPECT_EQ(run("assert(engine.CallFunc:create(5) == nil)"), "");
  EXPECT_EQ(run("assert(engine.Sequence:create({}) == nil)"), "");
  EXPECT_EQ(run("assert(engine.Sequence:create({engine.DelayTime:create(1), n}) == nil)"), "");
  EXPECT_EQ(run("assert(engine.RepeatForever:create(engine.RepeatForever:create("
                "engine.DelayTime:create(1))) == nil)"), "");
  // A Label is a Sprite and a Node to the scripts.
  EXPECT_EQ(run("l = engine.Label:create('a', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 10);"
                "l:setFlippedX(true); l:setOpacity(300); assert(l:getOpacity() == 255)"), "");
}

}  // namespace
