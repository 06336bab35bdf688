// The script surface of the sprite resources, driven from Lua through the director's own loop.
#include "csprite/lua_csprite.h"

#include <gtest/gtest.h>

#include "csprite/csprite_services.h"
#include "engine/base/director.h"
#include "engine/scene/scene.h"
#include "engine/script/script_engine.h"
#include "tests/csprite/csprite_test_support.h"
#include "tests/engine/script/script_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// Runs Lua chunks against the bound sprite classes and reads the results back as the text of Lua
// globals. SetUp prepares the services, a running scene, the script state and one csprite file; a
// test then creates sprites or actions in Lua and lets LoopUntil turn the director's main loop
// until a global shows that the callback came. Callbacks only write globals, which the C++ side
// checks afterwards. The bindings are registered before the state is fetched, and TearDown
// destroys the script engine before it stops the services.
class LuaCspriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fx.ok()) GTEST_SKIP() << "no GL context";
    csprite::startCspriteServices();
    fx.headless.director()->runWithScene(engine::Scene::create());
    engine::ScriptEngine::addStateInitializer(register_all_csprite);
    L = engine::ScriptEngine::getInstance()->getLuaState();
    fx.Write("sprite/hero.csprite", [] {
      csprite::CspriteWriter w = cspritetest::FourCellFile();
      w.sprites[0].loopType = 1;
      return w.write();
    }());
  }
  void TearDown() override {
    engine::ScriptEngine::destroyInstance();
    csprite::stopCspriteServices();
  }
  std::string Run(const std::string& code) { return scripttest::runChunk(L, code); }
  std::string Global(const char* name) { return scripttest::globalText(L, name); }
  // The condition is evaluated in Lua after each turn, so "calls == 1" runs as "done = calls == 1"
  // and overwrites the global done. A chunk that fails counts as not yet true. The sleep leaves
  // the loading threads time to work; 2000 turns bound the wait.
  bool LoopUntil(const std::string& condition) {
    for (int i = 0; i < 2000; ++i) {
      fx.headless.director()->mainLoop();
      if (Run("done = " + condition) == "" && Global("done") == "true") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  cspritetest::Fixture fx;
  lua_State* L = nullptr;
};

TEST_F(LuaCspriteTest, CreateWithNotifyCallsBackOnceWithTheSameSprite) {
  ASSERT_EQ(Run("calls = 0\n"
                "s = engine.SpriteUI:createWithResCSpriteLoaderNotify('sprite/hero.csprite', "
                "'walk', function(sp) calls = calls + 1; same = rawequal(sp, s); "
                "kind = tolua.type(sp) end)\n"
                "early = calls"),
            "");
  // The chunk read calls before any loop turn, so 0 shows that the notification does not come from
  // inside the create call. That is also why s is already set when the callback compares it with
  // sp.
  EXPECT_EQ(Global("early"), "0");
  ASSERT_TRUE(LoopUntil("calls == 1"));
  // Further turns would bring out a second notification.
  for (int i = 0; i < 5; ++i) fx.headless.director()->mainLoop();
  EXPECT_EQ(Global("calls"), "1");
  EXPECT_EQ(Global("same"), "true");
  EXPECT_EQ(Global("kind"), "engine.SpriteUI");
  ASSERT_EQ(Run("w = s:getContentSize().width"), "");
  // One cell of the 16 x 4 picture is 4 wide, so the sprite took the frame's size and not the
  // picture's.
  EXPECT_EQ(Global("w"), "4");
}

TEST_F(LuaCspriteTest, FailedFileOrImageNameStillNotifiesOnceWithALogLine) {
  testsupport::LogCapture log;
  ASSERT_EQ(Run("fails = 0\n"
                "a = engine.SpriteUI:createWithResCSpriteLoaderNotify('sprite/none.csprite', "
                "'walk', function(sp) fails = fails + 1 end)\n"
                "b = engine.SpriteUI:createWithResCSpriteLoaderNotify('sprite/hero.csprite', "
                "'nope', function(sp) fails = fails + 1 end)"),
            "");
  // Both callbacks raise the same counter, so 2 needs the missing file and the missing animation
  // to report.
  ASSERT_TRUE(LoopUntil("fails == 2"));
  EXPECT_TRUE(log.contains("SpriteUI: no picture [walk] in [sprite/none.csprite]"));
  EXPECT_TRUE(log.contains("SpriteUI: no picture [nope] in [sprite/hero.csprite]"));
  ASSERT_EQ(Run("frame = a:getSpriteFrame()"), "");
  EXPECT_EQ(Global("frame"), "nil");

  log.clear();
  // The chunk itself succeeds: a wrong argument count is logged and does not raise a Lua error.
  ASSERT_EQ(Run("r = engine.SpriteUI:createWithResCSpriteLoaderNotify('sprite/hero.csprite')"), "");
  EXPECT_TRUE(
      log.contains("'createWithResCSpriteLoaderNotify' function of SpriteUI has wrong "
                   "number of arguments: 1, was expecting 3\n"));
}

TEST_F(LuaCspriteTest, AnimationRunsOnAnEmptySpriteAndEndsWithItsCallback) {
  ASSERT_EQ(Run("e = engine.Sprite:create()\n"
                "a = engine.ResSpriteAnimate:create('sprite/hero.csprite', 'walk')\n"
                "ends = 0\n"
                "a:setAnimEndFuncId(function() ends = ends + 1 end)\n"
                "a:setSpeedUp(2)\n"
                "engine.Director:getInstance():getRunningScene():addChild(e)\n"
                "e:runAction(a)\n"
                "doneEarly = a:isDone()\n"
                "ratio = a:getSpeedUpRatio()\n"
                "name = a:getAnimName()"),
            "");
  // Read before the file could load: waiting for it must not count as the end.
  EXPECT_EQ(Global("doneEarly"), "false");
  EXPECT_EQ(Global("ratio"), "2");
  EXPECT_EQ(Global("name"), "walk");
  ASSERT_TRUE(LoopUntil("ends == 1"));
  ASSERT_EQ(Run("finished = a:isDone(); res = a:getResName()"), "");
  EXPECT_EQ(Global("finished"), "true");
  EXPECT_EQ(Global("res"), "sprite/hero.csprite");
  for (int i = 0; i < 30; ++i) fx.headless.director()->mainLoop();
  EXPECT_EQ(Global("ends"), "1");
}

TEST_F(LuaCspriteTest, PolygonSpritesArriveWithTheirOwnType) {
  // The second form passes three x, y pairs as one flat list, then the vertex count and the
  // indices of one triangle.
  ASSERT_EQ(Run("p = engine.PolySpriteUI:create('sprite/hero.csprite', {x=0,y=0}, {x=1,y=0}, "
                "{x=1,y=1}, {x=0,y=1})\n"
                "q = engine.PolySpriteUI:create('sprite/hero.csprite', {0,0, 1,0, 1,1}, 3, "
                "{0,1,2})\n"
                "pk = tolua.type(p); qk = tolua.type(q)\n"
                "n = engine.Scale9SpriteUI:createWithResCSpriteLoader('sprite/hero.csprite', "
                "'walk')\n"
                "nk = tolua.type(n)\n"
                "rk = type(engine.ResCsprite)"),
            "");
  EXPECT_EQ(Global("pk"), "engine.PolySpriteUI");
  EXPECT_EQ(Global("qk"), "engine.PolySpriteUI");
  EXPECT_EQ(Global("nk"), "engine.Scale9SpriteUI");
  EXPECT_EQ(Global("rk"), "table");
}

}  // namespace
