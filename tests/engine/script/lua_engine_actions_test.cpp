// The actions and textures as the scripts reach them: every action's create from a script,
// actions driving a node over frames, the texture getters and budget, and one Lua value per
// native object while the script holds it.
#include "engine/script/lua_engine_actions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

extern "C" {
#include <lauxlib.h>
}

#include "engine/base/director.h"
#include "engine/renderer/texture2d.h"
#include "engine/script/script_engine.h"
#include "tests/engine/renderer/picture_files.h"
#include "tests/engine/script/script_test_support.h"
#include "tests/support/headless_director.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs scripts in the script engine's own state against a headless director. SetUp leaves the
// globals scene and node behind, with node inside the running scene so that its actions are
// stepped by the main loop.
class LuaEngineActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A frame lasts 0.125 seconds, so 8 frames make one second. The step is exact in binary, which
    // lets the tests compare positions and angles as plain text such as "20".
    stage.reset(new testsupport::HeadlessDirector(32, 32, 0.125, assets.path()));
    ASSERT_NE(stage->view(), nullptr);
    director = stage->director();
    L = engine::ScriptEngine::getInstance()->getLuaState();
    ASSERT_EQ(run("scene = engine.Scene:create(); engine.Director:getInstance():runWithScene(scene);"
                  "node = engine.Node:create(); scene:addChild(node)"),
              "");
  }
  void TearDown() override {
    // The budget is static and one test sets it to 64, so it is put back here for the tests that
    // follow.
    engine::Texture2D::setTextureCache(80);
    // The script engine goes first: closing its Lua state can release native objects, and the
    // director should still exist then.
    engine::ScriptEngine::destroyInstance();
    stage.reset();
  }
  std::string run(const std::string& code) {
    std::string r = scripttest::runChunk(L, code);
    // Clears whatever the chunk left on the stack; the result is already held in r.
    lua_settop(L, 0);
    return r;
  }
  // Evaluates an expression through the global _v. The assignment keeps only the first result, so
  // text("node:getPosition()") is x alone. It uses EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  std::string text(const std::string& expr) {
    EXPECT_EQ(run("_v = " + expr), "");
    return scripttest::globalText(L, "_v");
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) director->mainLoop();
  }

  // Declared before stage, which is given its path, so the directory is removed only after the
  // stage is gone.
  testsupport::TempDir assets;
  std::unique_ptr<testsupport::HeadlessDirector> stage;
  engine::Director* director = nullptr;
  lua_State* L = nullptr;
};

TEST_F(LuaEngineActionsTest, EveryActionIsCreatedWithItsClassAndDuration) {
  // The composed rows show how durations follow from the parts: Spawn takes the longest child, so
  // 1 and 2 give 2; Repeat multiplies, so 0.5 three times gives 1.5; the ease actions keep the
  // duration of the action they wrap.
  struct Case {
    const char* create;
    const char* type;
    const char* duration;
  } cases[] = {
      {"engine.ScaleTo:create(1, 2)", "engine.ScaleTo", "1"},
      {"engine.ScaleTo:create(1, 2, 3)", "engine.ScaleTo", "1"},
      {"engine.ScaleBy:create(0.5, 2)", "engine.ScaleBy", "0.5"},
      {"engine.RotateTo:create(1, 90)", "engine.RotateTo", "1"},
      {"engine.RotateBy:create(2, 90)", "engine.RotateBy", "2"},
      {"engine.FadeTo:create(1, 300)", "engine.FadeTo", "1"},
      {"engine.FadeIn:create(1)", "engine.FadeIn", "1"},
      {"engine.FadeOut:create(1)", "engine.FadeOut", "1"},
      {"engine.TintTo:create(1, {r = 1, g = 2, b = 3})", "engine.TintTo", "1"},
      {"engine.TintTo:create(1, 1, 2, 3)", "engine.TintTo", "1"},
      {"engine.TintBy:create(1, -1, 2, 3)", "engine.TintBy", "1"},
      {"engine.Blink:create(1, 3)", "engine.Blink", "1"},
      {"engine.Spawn:create(engine.DelayTime:create(1), engine.DelayTime:create(2))", "engine.Spawn", "2"},
      {"engine.Spawn:create({engine.DelayTime:create(3)})", "engine.Spawn", "3"},
      {"engine.Repeat:create(engine.DelayTime:create(0.5), 3)", "engine.Repeat", "1.5"},
      {"engine.EaseIn:create(engine.DelayTime:create(1), 2)", "engine.EaseIn", "1"},
      {"engine.EaseOut:create(engine.DelayTime:create(1), 2)", "engine.EaseOut", "1"},
      {"engine.EaseInOut:create(engine.DelayTime:create(1), 2)", "engine.EaseInOut", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create);
    // The create expression runs anew in each of the two checks, so both look at fresh objects.
    EXPECT_EQ(text(std::string("tolua.type(") + c.create + ")"), c.type);
    EXPECT_EQ(text(std::string(c.create) + ":getDuration()"), c.duration);
  }
  EXPECT_EQ(text("tolua.type(engine.Speed:create(engine.DelayTime:create(1), 2))"), "engine.Speed");
  // Composed actions reverse and clone as their classes.
  EXPECT_EQ(text("tolua.type(engine.FadeIn:create(1):reverse())"), "engine.FadeOut");
  // The inner action is a MoveBy because reversing the ease also needs an inner action that can be
  // reversed.
  EXPECT_EQ(text("tolua.type(engine.EaseIn:create(engine.MoveBy:create(1, 1, 1), 2):reverse())"),
            "engine.EaseOut");
  EXPECT_EQ(text("tolua.type(engine.Repeat:create(engine.MoveBy:create(1, 1, 1), 2):clone())"),
            "engine.Repeat");
}

TEST_F(LuaEngineActionsTest, ScriptActionsDriveTheNode) {
  // On the time line the spawn fills second 0 to 1, the two moves run until 1.5, the tint until 2,
  // and then the callback fires. The fade lasts only half of the spawn, so it is already finished
  // when the first checks are made.
  ASSERT_EQ(run("node:setOpacity(255)\n"
                "node:runAction(engine.Sequence:create(\n"
                "  engine.Spawn:create(engine.ScaleTo:create(1, 3), engine.FadeTo:create(0.5, 0),\n"
                "                      engine.EaseIn:create(engine.RotateBy:create(1, 80), 2)),\n"
                "  engine.Repeat:create(engine.MoveBy:create(0.25, 10, 0), 2),\n"
                "  engine.TintTo:create(0.5, {r = 0, g = 128, b = 255}),\n"
                "  engine.CallFunc:create(function() done = true end)))"),
            "");
  // The extra frame only starts the action at time 0; the other four bring it to 0.5 seconds. The
  // scale is then half way from 1 to 3, so 2, and the eased rotation is 80 * 0.5^2 = 20.
  frames(1 + 4);  // half way through the spawn
  EXPECT_EQ(text("node:getScale()"), "2");
  EXPECT_EQ(text("node:getOpacity()"), "0");
  EXPECT_EQ(text("node:getRotation()"), "20");
  frames(4 + 4);  // spawn over, both repeats done
  // Two rounds of 10 add up to 20, so the second round must start from where the first one ended.
  EXPECT_EQ(text("node:getPosition()"), "20");
  frames(4);
  EXPECT_EQ(text("node:getColor().g"), "128");
  EXPECT_EQ(text("done"), "true");

  // Speed from a script, changed while running.
  ASSERT_EQ(run("node:setPosition(0, 0); sp = engine.Speed:create(engine.MoveBy:create(1, 80, 0), 2);"
                "node:runAction(sp)"),
            "");
  // After the starting frame two frames pass, 0.25 seconds; at speed 2 that is half of the move,
  // 40 of 80.
  frames(1 + 2);
  EXPECT_EQ(text("node:getPosition()"), "40");
  // Speed 0 freezes the action where it is, so further frames leave x at 40.
  ASSERT_EQ(run("sp:setSpeed(0)"), "");
  frames(2);
  EXPECT_EQ(text("node:getPosition()"), "40");
  EXPECT_EQ(text("sp:getSpeed()"), "0");
}

TEST_F(LuaEngineActionsTest, ImpossibleValuesGiveNilAndALogLine) {
  testsupport::LogCapture log;
  // The comparison with nil is made inside the script, so "true" also shows that create returned
  // without raising an error.
  EXPECT_EQ(text("engine.Speed:create(engine.DelayTime:create(1), -1) == nil"), "true");
  EXPECT_EQ(text("engine.Repeat:create(engine.DelayTime:create(1), 0) == nil"), "true");
  EXPECT_EQ(text("engine.Repeat:create(engine.DelayTime:create(1), -3) == nil"), "true");
  EXPECT_EQ(text("engine.EaseOut:create(engine.DelayTime:create(1), 0) == nil"), "true");
  EXPECT_EQ(text("engine.Blink:create(1, 0) == nil"), "true");
  EXPECT_EQ(text("engine.Spawn:create({}) == nil"), "true");
  // The node is a valid engine object but not an action, and one such member makes the whole Spawn
  // nil.
  EXPECT_EQ(text("engine.Spawn:create(engine.DelayTime:create(1), node) == nil"), "true");
  EXPECT_TRUE(log.contains("Speed: negative speed refused"));
  EXPECT_TRUE(log.contains("Repeat: 0 rounds refused"));
  EXPECT_TRUE(log.contains("EaseOut: rate 0 refused"));
  // A wrong number of arguments is treated differently from a bad value: it raises a Lua error
  // instead of returning nil.
  EXPECT_EQ(run("engine.ScaleTo:create(1)"), "ferror in function 'lua_engine_ScaleTo_create'.");
  EXPECT_EQ(run("engine.Spawn:create()"), "ferror in function 'lua_engine_Spawn_create'.");
  // Out-of-range colours and opacities are clamped, not wrapped.
  ASSERT_EQ(run("node:setOpacity(100); node:setColor({r = 100, g = 100, b = 100});"
                "node:runAction(engine.FadeTo:create(0, 300));"
                "node:runAction(engine.TintBy:create(0, 500, -500, 0))"),
            "");
  // With a duration of 0 the actions need only the starting frame and one more.
  frames(2);
  EXPECT_EQ(text("node:getOpacity()"), "255");
  EXPECT_EQ(text("node:getColor().r .. ',' .. node:getColor().g"), "255,0");
}

TEST_F(LuaEngineActionsTest, OneNativeObjectIsOneLuaValue) {
  // The global a keeps the Lua value alive; looking the action up by tag must then push that same
  // value and not a second wrapper.
  ASSERT_EQ(run("a = engine.MoveBy:create(1, 10, 0); a:setTag(7); node:runAction(a)"), "");
  EXPECT_EQ(text("rawequal(node:getActionByTag(7), a)"), "true");
  EXPECT_EQ(text("node:getActionByTag(8) == nil"), "true");

  const picturefiles::Bytes px =
      picturefiles::quadrants(4, 2, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {1, 2, 3, 4});
  const picturefiles::Bytes webp = picturefiles::webp(px, 4, 2, true);
  // WebP bytes are stored under a .png name, so loading works only if the format is taken from the
  // content and not from the extension.
  ASSERT_TRUE(testsupport::writeFile(assets.file("ui/icon.png"), std::string(webp.begin(), webp.end())));
  ASSERT_EQ(run("cache = engine.Director:getInstance():getTextureCache();"
                "t = cache:addImage('ui/icon.png')"),
            "");
  // The cache key carries the "assets/" prefix although the picture was added without it; both
  // spellings must lead to one texture.
  EXPECT_EQ(text("rawequal(t, cache:getTextureForKey('assets/ui/icon.png'))"), "true");
  EXPECT_EQ(text("rawequal(t, cache:addImage('ui/icon.png'))"), "true");
  // A sprite takes the WebP picture behind the ".png" name from the same cache.
  EXPECT_EQ(text("engine.Sprite:create('assets/ui/icon.png'):getContentSize().width"), "4");
  EXPECT_EQ(text("cache:getCount()"), "1");
  EXPECT_EQ(text("tolua.type(t)"), "engine.Texture2D");
  EXPECT_EQ(text("t:getPixelsWide() .. 'x' .. t:getPixelsHigh()"), "4x2");
  EXPECT_EQ(text("t:getContentSize().height"), "2");
  EXPECT_EQ(text("t:getPixelFormat()"), "RGBA8888");
  EXPECT_EQ(text("t:getAlphaMode()"), "0");
  EXPECT_EQ(text("t:hasPremultipliedAlpha()"), "false");
  // 4 x 2 pixels at 4 bytes each make 32 bytes.
  EXPECT_EQ(text("t:getMemoryBytes()"), "32");
  EXPECT_EQ(text("t:getAlphaTexture() == nil"), "true");
  EXPECT_EQ(text("cache:addImage('missing.png') == nil"), "true");
  // The failed load before this must not leave an entry behind, so the count is still 1.
  EXPECT_EQ(text("cache:getCount()"), "1");
  // The total covers every live texture, so only a lower bound can be checked.
  EXPECT_EQ(text("engine.Texture2D:getTotalMemoryBytes() >= 32"), "true");

  // Pictures from a script: decoded, merged with an alpha picture, reduced, made a texture.
  const picturefiles::Bytes grey = picturefiles::png(px, 4, 2, 1);
  ASSERT_TRUE(testsupport::writeFile(assets.file("mask.png"), std::string(grey.begin(), grey.end())));
  // The order counts: the alpha is merged into the picture while it still has its full depth, then
  // convert16bit reduces it, and the texture is made last so that it takes over the RGBA4444
  // format.
  ASSERT_EQ(run("img = engine.Image:new(); ok = img:initWithImageFile('ui/icon.png');"
                "mask = engine.Image:new(); mask:initWithImageFile('mask.png');"
                "merged = img:mergeAlpha(mask); img:setAlphaImage(mask); img:convert16bit();"
                "tex = engine.Texture2D:createWithImage(img)"),
            "");
  EXPECT_EQ(text("ok and merged"), "true");
  EXPECT_EQ(text("rawequal(img:getAlphaImage(), mask)"), "true");
  EXPECT_EQ(text("img:getPixelFormat() .. ' ' .. tex:getPixelFormat()"), "RGBA4444 RGBA4444");
  // After the reduction a pixel takes 2 bytes, so 4 x 2 pixels need 16 instead of 32.
  EXPECT_EQ(text("tex:getMemoryBytes()"), "16");
  // A picture that cannot be loaded gives false here, where the texture cache answers nil.
  EXPECT_EQ(text("engine.Image:new():initWithImageFile('missing.png')"), "false");

  // The budget the picture registry reads.
  ASSERT_EQ(run("engine.Texture2D:setTextureCache(64)"), "");
  // Setting the budget from a script also moves the maximum: 64 goes with 96. Both are read in C++
  // too, to show that the script reached the shared value.
  EXPECT_EQ(engine::Texture2D::getTextureBudgetMB(), 64);
  EXPECT_EQ(engine::Texture2D::getTextureBudgetMaxMB(), 96);
  EXPECT_EQ(text("engine.Texture2D:getTextureBudgetMaxMB()"), "96");
}

}  // namespace
