// The GUI classes as the scripts see them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/platform/file_utils.h"
#include "engine/script/script_engine.h"
#include "gui/gui_layer.h"
#include "resource/res_service.h"
#include "tests/engine/script/script_test_support.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs small Lua chunks against the script bindings of the GUI classes and checks the outcome from
// C++. A chunk goes through run(), which gives back an empty string on success and the error text
// otherwise, and leaves its findings in Lua globals that global() reads as text. Both use the one
// state L, so what a chunk sets is still there for later chunks of the same test. Tests that load
// layouts or styles first write XML into a temporary directory and make it the resource root,
// because the scripts name files by relative path.
class LuaGuiTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    gui::installGuiLayer();
    L = engine::ScriptEngine::getInstance()->getLuaState();
  }
  void TearDown() override {
    // The script engine goes first, the reverse of SetUp. L was borrowed from it and must not be
    // used after this.
    engine::ScriptEngine::destroyInstance();
    GuiTest::TearDown();
  }
  std::string run(const std::string& code) { return scripttest::runChunk(L, code); }
  std::string global(const char* name) { return scripttest::globalText(L, name); }
  lua_State* L = nullptr;
};

TEST_F(LuaGuiTest, RichLabelAndRadioButtonFunctions) {
  // Names without "local" become Lua globals, which is how results outlive the chunk.
  ASSERT_EQ(run(R"(
    local l = engine.ControlRichLabel:create()
    l:setDefaultLineHeight(25)
    local s, c = l:getRichTextSize(), l:getCursorPos()
    empty = string.format("%g %g %g %g", s.width, s.height, c.x, c.y)
    l:setString("<br>")
    br = l:getRichTextSize().height
    r1 = engine.ControlRadioButton:create()
    r2 = engine.ControlRadioButton:create()
    local parent = engine.Node:create()
    parent:addChild(r1)
    parent:addChild(r2)
    r1:setSelected(true)
    r2:setSelected(true)
    first = r1:isSelected()
    r2:setGroupID(4)
    group = r2:getGroupID()
    same_parent = rawequal(r1:getParent(), parent)
    ok = engine.ControlRichLabel:addColor(1, 0xFF00FF)
  )"),
            "");
  // An empty label still measures one line: width 0, the default line height of 25, and a cursor
  // 25 below the top at y 0.
  EXPECT_EQ(global("empty"), "0 25 0 -25");
  EXPECT_EQ(global("br"), "25");
  // Read before r2 moves to group 4: while both share a parent and a group, selecting r2 clears
  // r1.
  EXPECT_EQ(global("first"), "false");
  EXPECT_EQ(global("group"), "4");
  // rawequal bypasses any __eq metamethod, so true means getParent() returned the very same Lua
  // value, not a second wrapper.
  EXPECT_EQ(global("same_parent"), "true");
  EXPECT_EQ(global("ok"), "true");
}

TEST_F(LuaGuiTest, LayoutLoadingCallsBackBeforeReturningAndChecksItsArguments) {
  testsupport::TempDir assets;
  testsupport::writeFile(assets.file("ui/a.xml"),
                         "<L><Window Type='ControlButton' Name='b'>"
                         "<Property Name='StateNormalTitle' Value='Hi'/></Window></L>");
  engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets.path());
  // Capturing has to begin before the chunk runs, since the argument count message is logged
  // during it.
  testsupport::LogCapture log;
  ASSERT_EQ(run(R"(
    order = ""
    local l = engine.ControlLayoutAuxiliary:createLayoutAuxiliaryByFile("ui/a.xml", function(layout)
      order = order .. "callback "
      title = layout:getControl("b"):getTitleForState(1)
      root_is_b = rawequal(layout:getRootCtrl(), layout:getControl("b"))
    end)
    order = order .. "returned"
    none = tostring(l:getControl("nope"))
    wrong = select('#', engine.ControlLayoutAuxiliary:createLayoutAuxiliaryByFile("ui/a.xml"))
  )"),
            "");
  // A callback deferred to a later frame would leave only "returned" here.
  EXPECT_EQ(global("order"), "callback returned");
  EXPECT_EQ(global("title"), "Hi");
  EXPECT_EQ(global("root_is_b"), "true");
  EXPECT_EQ(global("none"), "nil");
  // select('#') counts return values, so a single nil would give 1 and not 0.
  EXPECT_EQ(global("wrong"), "0");  // nothing is returned
  EXPECT_TRUE(log.mentions(
      "createLayoutAuxiliaryByFile has wrong number of arguments: 1, was expecting 2"));
}

TEST_F(LuaGuiTest, ControlEventHandlersReceiveTheControl) {
  // The handler is registered for two event bits, 32 + 256 = 288, but only 256 is sent.
  ASSERT_EQ(run(R"(
    b = engine.ControlButton:create("Go", "", 20)
    b:registerControlEventHandler(function(c, ev) got = rawequal(c, b) and ev end, 32 + 256)
    b:sendActionsForControlEvents(256)
  )"),
            "");
  // The handler stores false if c is another object than b, so "256" proves both the control's
  // identity and that the event sent is passed, not the registered mask.
  EXPECT_EQ(global("got"), "256");
}

// A script loads the style sheets its layouts name, and hears when they are in; the styles then
// apply to the controls of layouts built afterwards. Bad arguments are refused with a clear error.
TEST_F(LuaGuiTest, StyleSheetsLoadFromScriptsAndCallBackWhenIn) {
  testsupport::TempDir assets;
  testsupport::writeFile(assets.file("ui/style.xml"),
                         "<S><Style CtrlName='ControlButton' StyleName='big'>"
                         "<Property Name='StateNormalTitle' Value='Styled'/></Style></S>");
  testsupport::writeFile(
      assets.file("ui/a.xml"),
      "<L><Window Type='ControlButton' Name='b'><Style Name='big'/></Window></L>");
  engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets.path());
  // File loads go through this service, so it must be running before the script asks for one.
  resource::ResService::getInstance()->Start();
  EXPECT_NE(run("engine.StyleManager:loadStyleByFiles('ui/style.xml')").find("table"),
            std::string::npos);
  // The number 7 is refused although Lua would readily turn it into a string, and the entry is
  // counted from 1.
  EXPECT_NE(run("engine.StyleManager:loadStyleByFiles({'ui/style.xml', 7})").find("entry 2"),
            std::string::npos);
  ASSERT_EQ(run(R"(
    calls = 0
    first = engine.StyleManager:loadStyleByFiles({"ui/style.xml"}, function() calls = calls + 1 end)
    second = engine.StyleManager:loadStyleByFiles({"ui/style.xml"}, function() calls = 100 end)
  )"),
            "");
  // The two refused calls above did not use up the load: this one is still accepted.
  EXPECT_EQ(global("first"), "true");
  EXPECT_EQ(global("second"), "false");
  // The callback runs only as update() delivers the finished read. The bound of 400 rounds of 5
  // ms, about two seconds, turns a stuck load into a failed check instead of a hang.
  for (int i = 0; i < 400 && global("calls") != "1"; ++i) {
    resource::ResService::getInstance()->update(0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(run(R"(
    finished = engine.StyleManager:isLoadFinish()
    engine.ControlLayoutAuxiliary:createLayoutAuxiliaryByFile("ui/a.xml", function(layout)
      title = layout:getControl("b"):getTitleForState(1)
    end)
  )"),
            "");
  // The refused second load would have set 100, so 1 shows that its callback never ran.
  EXPECT_EQ(global("calls"), "1");
  EXPECT_EQ(global("finished"), "true");
  EXPECT_EQ(global("title"), "Styled");
  // Ends the service while the temporary directory and the script engine still exist.
  resource::ResService::destroyInstance();
}

}  // namespace
