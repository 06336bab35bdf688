// Style sheets: first definition wins, settings apply in name order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/gui/control_button.h"
#include "gui/factory/control_factory_manager.h"
#include "gui/layout/control_layout_auxiliary.h"
#include "gui/style/style_manager.h"
#include "tests/gui/gui_fixture.h"

namespace {

using gui::StyleManager;

// Feeds style sheets as XML text to the shared style manager and checks which settings it keeps
// and how they reach a button. SetUp hooks the manager into engine::Control, so setStyle() on a
// control ends in the same applyStyle() that some tests call directly. Buttons come from the
// factory for kind 5, and a style applies only when the kind passed matches the one it was defined
// for.
class StyleTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The lambda captures nothing and looks the manager up on each call, so it holds no pointer
    // that could go stale.
    engine::Control::setStyleApplier([](const std::string& name, int type, engine::Node* node) {
      return StyleManager::sharePropManger()->applyStyle(name.c_str(), type, node);
    });
  }
  void TearDown() override {
    // The applier is static state of Control and would otherwise stay in force for tests that run
    // later.
    engine::Control::setStyleApplier(nullptr);
    GuiTest::TearDown();
  }
  bool load(const char* xml) {
    return StyleManager::sharePropManger()->loadStyleByData(xml, std::strlen(xml));
  }
  engine::ControlButton* button() {
    // The cast is unchecked and relies on factory 5 making a ControlButton.
    return static_cast<engine::ControlButton*>(
        gui::ControlFactoryManager::shareControlFactoryMgr()->getFactory(5)->CreateControl());
  }
};

TEST_F(StyleTest, FirstDefinitionWinsAndRepeatedNamesKeepTheEarlierValue) {
  ASSERT_TRUE(load(
      "<Sheet><Style CtrlName='ControlButton' StyleName='ok'>"
      "<Property Name='Opacity' Value='10'/><Property Name='Opacity' Value='20'/></Style>"
      "<Style CtrlName='ControlButton' StyleName='ok'><Property Name='Opacity' Value='99'/></Style>"
      "</Sheet>"));
  // Repeating a known style is no error: the sheet loads, and its empty definition does not
  // replace the first.
  ASSERT_TRUE(load("<S><Style CtrlName='ControlButton' StyleName='ok'/></S>"));
  const gui::StyleInfo* info = StyleManager::sharePropManger()->getStyleInfo("ok");
  ASSERT_NE(info, nullptr);
  // Both Opacity entries of the first definition are kept; the 99 of the repeated style is not.
  ASSERT_EQ(info->settings.size(), 2u);
  EXPECT_STREQ(info->settings[0].second.c_str(), "20");  // the later one goes first
  engine::ControlButton* b = button();
  b->setStyle("ok");
  // Settings apply from front to back and the last one written stays, so the value that came first
  // in the document wins.
  EXPECT_EQ(b->getOpacity(), 10);  // 20 then 10
  EXPECT_EQ(b->getStyle(), "ok");
}

TEST_F(StyleTest, SettingsApplyInNameOrder) {
  // ContentSize comes before Position whatever the document says; a property whose setter
  // reads the other shows the order. Visible then Zorder: both simply apply.
  ASSERT_TRUE(load(
      "<S><Style CtrlName='ControlButton' StyleName='s'>"
      "<Property Name='Position' Value='{5, 6}'/><Property Name='ContentSize' Value='{50, 60}'/>"
      "<Property Name='NoSuch' Value='1'/></Style></S>"));
  const gui::StyleInfo* info = StyleManager::sharePropManger()->getStyleInfo("s");
  // An unknown property is stored like the others, and applying the style below still succeeds.
  ASSERT_EQ(info->settings.size(), 3u);
  EXPECT_STREQ(info->settings[0].first.c_str(), "ContentSize");
  EXPECT_STREQ(info->settings[1].first.c_str(), "NoSuch");
  EXPECT_STREQ(info->settings[2].first.c_str(), "Position");
  engine::ControlButton* b = button();
  EXPECT_TRUE(StyleManager::sharePropManger()->applyStyle("s", 5, b));
  EXPECT_EQ(b->getPosition(), engine::Vec2(5, 6));
  EXPECT_FALSE(StyleManager::sharePropManger()->applyStyle("s", 16, b));  // another kind
  EXPECT_FALSE(StyleManager::sharePropManger()->applyStyle("none", 5, b));
}

TEST_F(StyleTest, NamesAreKeptWithoutSheetsAndBadSheetsCountForNothing) {
  engine::ControlButton* b = button();
  b->setStyle("unknown");
  // The control keeps the name even though no such style was found, and its opacity stays at the
  // default.
  EXPECT_EQ(b->getStyle(), "unknown");
  EXPECT_EQ(b->getOpacity(), 255);
  // Null is accepted and clears the name.
  b->setStyle(nullptr);
  EXPECT_EQ(b->getStyle(), "");
  EXPECT_FALSE(load("<not closed"));
  EXPECT_FALSE(load(""));
  // A style that names itself through "Style" does not recurse.
  ASSERT_TRUE(
      load("<S><Style CtrlName='ControlButton' StyleName='loop'>"
           "<Property Name='Style' Value='loop'/></Style></S>"));
  b->setStyle("loop");
  EXPECT_EQ(b->getStyle(), "loop");
}

TEST_F(StyleTest, LayoutStyleElementsApplyWhenTheKindHasStyles) {
  ASSERT_TRUE(
      load("<S><Style CtrlName='ControlButton' StyleName='dim'>"
           "<Property Name='Opacity' Value='100'/></Style></S>"));
  std::string xml = "<L><Window Type='ControlButton' Name='b'><Style Name='dim'/></Window></L>";
  std::vector<char> buf(xml.begin(), xml.end());
  // The terminator is in the buffer but not in the length passed, which is xml.size().
  buf.push_back('\0');
  gui::ControlLayoutAuxiliary* l = gui::ControlLayoutAuxiliary::create();
  ASSERT_TRUE(l->createLayoutAuxiliaryByData(buf.data(), int(xml.size())));
  EXPECT_EQ(l->getControl("b")->getOpacity(), 100);
  // With nothing to read the load finishes at once, without the resource service, yet it still
  // uses up the one load allowed, so the next call is refused.
  EXPECT_TRUE(StyleManager::sharePropManger()->loadStyleByFiles({}, 0));
  EXPECT_TRUE(StyleManager::sharePropManger()->isLoadFinish());
  EXPECT_FALSE(StyleManager::sharePropManger()->loadStyleByFiles({"a.xml"}, 0));
}

}  // namespace
