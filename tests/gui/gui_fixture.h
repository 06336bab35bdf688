// A headless 480 x 320 view with a running scene for GUI tests, touches handed to the touch
// dispatcher in design units, and the GUI singletons released after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/base/director.h"
#include "engine/event/touch_dispatcher.h"
#include "engine/platform/gl_view.h"
#include "engine/scene/scene.h"
#include "gui/factory/control_factory_manager.h"
#include "gui/property/control_property_manager.h"
#include "gui/radio/control_radio_button_manager.h"
#include "gui/style/style_manager.h"
#include "tests/support/headless_director.h"

namespace guitest {

class GuiTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 320;

  void SetUp() override {
    host = std::make_unique<testsupport::HeadlessDirector>(kWidth, kHeight, 1.0 / 60.0);
    // A fatal failure here skips the test body, but TearDown() still runs.
    ASSERT_NE(host->view(), nullptr);
    scene = engine::Scene::create();
    host->director()->runWithScene(scene);
  }
  void TearDown() override {
    // Touches a test left open are cancelled first, while the scene and its controls still exist
    // to receive it. The host goes next, before the dispatcher and the GUI managers, so these are
    // still there during its teardown.
    engine::TouchDispatcher::getInstance()->cancelAll();
    host.reset();
    engine::TouchDispatcher::destroyInstance();
    gui::StyleManager::releaseInstance();
    gui::ControlPropertyManager::releaseInstance();
    gui::ControlFactoryManager::releaseInstance();
    gui::ControlRadioButtonManager::releaseInstance();
  }

  // The id tells fingers apart; a test that holds several touches at once gives each its own, and
  // uses the same id for all phases of one touch.
  void touch(engine::TouchEventPhase phase, float x, float y, int id = 0) {
    engine::TouchDispatcher::getInstance()->handleTouch(phase, id, engine::Vec2(x, y));
  }
  // Sends no move between began and ended, and runs no frame; call frame() if the result needs
  // one.
  void tap(float x, float y, int id = 0) {
    touch(engine::TouchEventPhase::kBegan, x, y, id);
    touch(engine::TouchEventPhase::kEnded, x, y, id);
  }
  void frame() { host->director()->mainLoop(); }

  std::unique_ptr<testsupport::HeadlessDirector> host;
  engine::Scene* scene = nullptr;
};

}  // namespace guitest
