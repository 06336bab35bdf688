// Script touch handlers on nodes, driven through the touch dispatcher: a true result claims
// the touch and brings its moves and end, anything else passes it to the node below; priority
// and swallowing; unregistering; a handler that errors; a node removed by its own handler; a
// handler freed with its node.
#include "engine/script/script_touch_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/base/director.h"
#include "engine/event/touch_dispatcher.h"
#include "engine/script/script_engine.h"
#include "tests/engine/script/script_test_support.h"
#include "tests/support/headless_director.h"
#include "tests/support/log_capture.h"

namespace {

using engine::TouchDispatcher;
using engine::TouchEventPhase;

class ScriptTouchHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stage.reset(new testsupport::HeadlessDirector(200, 200, 1.0 / 60.0));
    L = engine::ScriptEngine::getInstance()->getLuaState();
    // Two nodes over the same place: `below` first in the tree, `above` after it (drawn on
    // top, asked first). Each handler records "<name>:<phase>@x,y" and answers with the
    // global reply_<name> on "began".
    ASSERT_EQ(run(R"(
      scene = engine.Scene:create()
      engine.Director:getInstance():runWithScene(scene)
      calls = {}
      weak = setmetatable({}, {__mode = "v"})
      function recorder(name)
        local f = function(phase, x, y)
          calls[#calls + 1] = string.format("%s:%s@%g,%g", name, phase, x, y)
          if phase == "began" then return _G["reply_" .. name] end
        end
        weak[name] = f
        return f
      end
      below = engine.Node:create(); scene:addChild(below)
      above = engine.Node:create(); scene:addChild(above)
      below:registerScriptTouchHandler(recorder("below"))
      above:registerScriptTouchHandler(recorder("above"))
      reply_below = true
    )"),
              "");
    stage->director()->mainLoop();  // the autorelease pool lets go of the new nodes
  }
  void TearDown() override {
    engine::ScriptEngine::destroyInstance();
    stage.reset();
    TouchDispatcher::destroyInstance();
  }
  std::string run(const std::string& code) {
    std::string r = scripttest::runChunk(L, code);
    lua_settop(L, 0);
    return r;
  }
  // Calls so far, joined with spaces; the list is emptied.
  std::string calls() {
    EXPECT_EQ(run("_v = table.concat(calls, ' '); calls = {}"), "");
    return scripttest::globalText(L, "_v");
  }
  void send(TouchEventPhase phase, float x, float y) {
    TouchDispatcher::getInstance()->handleTouch(phase, 0, engine::Vec2(x, y));
  }
  void tap(float x, float y) {
    send(TouchEventPhase::kBegan, x, y);
    send(TouchEventPhase::kMoved, x + 5, y + 5);
    send(TouchEventPhase::kEnded, x + 5, y + 5);
  }

  std::unique_ptr<testsupport::HeadlessDirector> stage;
  lua_State* L = nullptr;
};

TEST_F(ScriptTouchHandlerTest, OnlyTrueClaimsAndOtherAnswersPassTheTouchBelow) {
  struct Case {
    const char* reply;
    bool claims;
  };
  const Case cases[] = {
      {"true", true}, {"nil", false}, {"false", false}, {"1", false}, {"'yes'", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ASSERT_EQ(run(std::string("reply_above = ") + c.reply), "");
    tap(20, 30);
    if (c.claims) {
      EXPECT_EQ(calls(), "above:began@20,30 above:moved@25,35 above:ended@25,35");
    } else {
      EXPECT_EQ(calls(), "above:began@20,30 below:began@20,30 below:moved@25,35 below:ended@25,35");
    }
  }
  // A claimed touch that the view cancels.
  ASSERT_EQ(run("reply_above = true"), "");
  send(TouchEventPhase::kBegan, 1, 2);
  TouchDispatcher::getInstance()->cancelAll();
  EXPECT_EQ(calls(), "above:began@1,2 above:cancelled@1,2");
}

TEST_F(ScriptTouchHandlerTest, PriorityAndSwallowing) {
  // A lower priority value is asked first, whatever the tree says.
  ASSERT_EQ(run("below:registerScriptTouchHandler(recorder('below'), -1)"), "");
  tap(0, 0);
  EXPECT_EQ(calls(), "below:began@0,0 below:moved@5,5 below:ended@5,5");
  // A claimant that does not swallow lets the touch go on; both get the rest.
  ASSERT_EQ(run("below:registerScriptTouchHandler(recorder('below'), 0)\n"
                "above:registerScriptTouchHandler(recorder('above'), 0, false)\n"
                "reply_above = true"),
            "");
  tap(0, 0);
  EXPECT_EQ(calls(),
            "above:began@0,0 below:began@0,0 above:moved@5,5 below:moved@5,5 above:ended@5,5 "
            "below:ended@5,5");
}

TEST_F(ScriptTouchHandlerTest, UnregisterDropsTheTargetAndReleasesTheFunction) {
  ASSERT_EQ(run("reply_above = true; above:unregisterScriptTouchHandler(); collectgarbage()"), "");
  ASSERT_EQ(run("_v = weak.above"), "");
  EXPECT_EQ(scripttest::globalText(L, "_v"), "nil") << "the function handle was released";
  tap(3, 4);
  EXPECT_EQ(calls(), "below:began@3,4 below:moved@8,9 below:ended@8,9");
  ASSERT_EQ(run("above:unregisterScriptTouchHandler()"), "") << "a second unregister is harmless";
}

TEST_F(ScriptTouchHandlerTest, AnErrorIsLoggedOnceAndDoesNotClaim) {
  ASSERT_EQ(run("above:registerScriptTouchHandler(function() error('boom') end)"), "");
  testsupport::LogCapture log;
  tap(5, 5);
  EXPECT_EQ(calls(), "below:began@5,5 below:moved@10,10 below:ended@10,10");
  int errors = 0;
  for (const std::string& line : log.lines())
    if (line.find("[LUA ERROR]") != std::string::npos) ++errors;
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(log.mentions("boom"));
}

// The handler takes its node out of the scene, drops the script's last reference and
// collects it while the touch is handed out: nothing is called on the dead node, its handler
// is freed with it, and later touches go to the node below.
TEST_F(ScriptTouchHandlerTest, ANodeRemovedAndFreedByItsOwnHandler) {
  ASSERT_EQ(run(R"(
    above:registerScriptTouchHandler(function(phase, x, y)
      calls[#calls + 1] = "above:" .. phase
      above:removeFromParent()
      above = nil
      collectgarbage()
      return true
    end)
  )"),
            "");
  tap(7, 7);
  EXPECT_EQ(calls(), "above:began");
  ASSERT_EQ(run("collectgarbage()"), "");
  tap(7, 7);
  EXPECT_EQ(calls(), "below:began@7,7 below:moved@12,12 below:ended@12,12");
}

TEST_F(ScriptTouchHandlerTest, AHandlerThatUnregistersItselfFinishesItsCall) {
  ASSERT_EQ(run(R"(
    above:registerScriptTouchHandler(function(phase)
      above:unregisterScriptTouchHandler()
      calls[#calls + 1] = "above:" .. phase .. " after unregister"
      return true
    end)
  )"),
            "");
  tap(1, 1);
  EXPECT_EQ(calls(), "above:began after unregister");
  tap(1, 1);
  EXPECT_EQ(calls(), "below:began@1,1 below:moved@6,6 below:ended@6,6");
}

TEST_F(ScriptTouchHandlerTest, TheHandlerGoesWithItsNode) {
  ASSERT_EQ(run("above:removeFromParent(); above = nil; collectgarbage(); collectgarbage()"), "");
  ASSERT_EQ(run("_v = weak.above"), "");
  EXPECT_EQ(scripttest::globalText(L, "_v"), "nil");
  tap(2, 2);
  EXPECT_EQ(calls(), "below:began@2,2 below:moved@7,7 below:ended@7,7");
}

}  // namespace
