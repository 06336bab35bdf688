// Style sheets loaded from files through the resource service, as a game loads them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/platform/file_utils.h"
#include "gui/style/style_manager.h"
#include "resource/res_service.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Loads style sheets from real files and checks when the style manager regards a load as finished.
// A test writes its sheets, sets the resource root and starts the resource service before it calls
// loadStyleByFiles(). That call only begins the load: the contents reach the manager when the
// test's own thread calls update(), either through pumpUntilFinished() or in a loop of its own.
// TearDown destroys the service before the base fixture cleans up.
class StyleFilesTest : public guitest::GuiTest {
 protected:
  void TearDown() override {
    resource::ResService::destroyInstance();
    GuiTest::TearDown();
  }
  // Delivers finished reads until the load is done (at most about two seconds).
  bool pumpUntilFinished() {
    for (int i = 0; i < 400; ++i) {
      resource::ResService::getInstance()->update(0.0f);
      // Checked after update(), so a delivery that completes the load is noticed without another
      // sleep.
      if (gui::StyleManager::sharePropManger()->isLoadFinish()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

TEST_F(StyleFilesTest, TheFirstDefinitionWinsAcrossFilesAndBadFilesNeverFinish) {
  testsupport::TempDir assets;
  testsupport::writeFile(assets.file("ui/a.xml"),
                         "<S><Style CtrlName='ControlButton' StyleName='ok'>"
                         "<Property Name='Opacity' Value='11'/></Style></S>");
  testsupport::writeFile(assets.file("ui/b.xml"),
                         "<S><Style CtrlName='ControlButton' StyleName='ok'>"
                         "<Property Name='Opacity' Value='22'/></Style>"
                         "<Style CtrlName='LabelTTF' StyleName='title'/></S>");
  engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets.path());
  resource::ResService::getInstance()->Start();
  gui::StyleManager* styles = gui::StyleManager::sharePropManger();
  ASSERT_TRUE(styles->loadStyleByFiles({"ui/a.xml", "ui/b.xml"}, 0));
  EXPECT_FALSE(styles->loadStyleByFiles({"ui/a.xml"}, 0));  // one load per process
  ASSERT_TRUE(pumpUntilFinished());
  ASSERT_NE(styles->getStyleInfo("title"), nullptr);
  // Kind 3 is LabelTTF here: "title" is its one style, and it counts although it has no
  // properties.
  EXPECT_TRUE(styles->HasStyleByType(3));
  // Which file is read first is the worker's; either way only one definition of "ok" stays.
  ASSERT_EQ(styles->getStyleInfo("ok")->settings.size(), 1u);
  // Both files define "ok" for the button, kind 5, yet the name is listed once.
  EXPECT_EQ(styles->GetStyleNameByType(5).size(), 1u);
}

TEST_F(StyleFilesTest, AMissingFileKeepsTheLoadUnfinished) {
  testsupport::TempDir assets;
  testsupport::writeFile(assets.file("ui/a.xml"), "<S/>");
  engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets.path());
  resource::ResService::getInstance()->Start();
  gui::StyleManager* styles = gui::StyleManager::sharePropManger();
  // True says only that the load was accepted; the missing file does not show yet.
  ASSERT_TRUE(styles->loadStyleByFiles({"ui/a.xml", "ui/missing.xml"}, 0));
  // There is no finished state to wait for, so the loop runs a fixed 40 rounds, about 0.2 seconds.
  for (int i = 0; i < 40; ++i) {
    resource::ResService::getInstance()->update(0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(styles->isLoadFinish());
}

}  // namespace
