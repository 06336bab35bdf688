// A 64 x 64 headless view with a running scene, and the frame read back after each drawn
// frame (kept as a PNG under RR_SCREENSHOT_DIR when it is set).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/base/director.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/scene.h"
#include "tests/support/screenshot.h"

namespace scenetest {

class HeadlessSceneTest : public ::testing::Test {
 protected:
  static constexpr int kSide = 64;

  void SetUp() override {
    director = engine::Director::getInstance();
    view = engine::GLView::createWithRect("game", engine::Rect(0, 0, kSide, kSide));
    ASSERT_NE(view, nullptr);
    director->setOpenGLView(view);
    director->setFixedDeltaTime(0.016);
    director->getRenderer()->setClearColor(engine::Color4F(0, 0, 0, 1));
    scene = engine::Scene::create();
    director->runWithScene(scene);
  }
  void TearDown() override { engine::Director::destroyInstance(); }

  void frame() {
    ASSERT_EQ(director->mainLoop(), engine::Director::FrameResult::kRan);
    pixels = view->readPixels();
    testsupport::keepScreenshot(view);
  }
  // The RGBA of (x, y) in the last frame, y counted from the bottom as the scene's are.
  const std::uint8_t* rgbaAt(int x, int y) const {
    return &pixels[(std::size_t(kSide - 1 - y) * kSide + std::size_t(x)) * 4];
  }
  // A texture of RGBA rows, top row first, sampled without filtering.
  static engine::Texture2D* nearestTexture(const std::vector<std::uint8_t>& rgba, int w, int h) {
    engine::Texture2D* t = engine::Texture2D::createWithRGBA(rgba.data(), w, h);
    if (t) t->setLinearFilter(false);
    return t;
  }

  engine::Director* director = nullptr;
  engine::GLView* view = nullptr;
  engine::Scene* scene = nullptr;
  std::vector<std::uint8_t> pixels;
};

}  // namespace scenetest
