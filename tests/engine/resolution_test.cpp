/*
 * Checks how a frame size becomes a content scale and a design size, first through the pure
 * function over a table of frames, then through a real view. The second test sets the adaptive
 * policy on the view and reads the results back from the director singleton.
 */
#include <gtest/gtest.h>

#include "engine/base/director.h"
#include "engine/platform/gl_view.h"

namespace {

// The frame's height picks the scale: 1080 gives 1.5 and a design height of 1080 / 1.5 = 720. At
// 480 x 320 the content scale stays 1 while the design grows to 960 x 640, so scale_x is 0.5.
TEST(AdaptiveResolution, FrameSizesGiveScaleAndDesignSize) {
  struct Case {
    float w, h;
    float scale;
    float design_w, design_h;
  } cases[] = {
      {1920, 1080, 1.5f, 1280, 720},
      {2560, 1440, 2.0f, 1280, 720},
      {800, 480, 1.0f, 800, 480},
      {480, 320, 1.0f, 960, 640},   // too low: the requested height, the frame's aspect
      {1280, 720, 1.0f, 1280, 720},
      {2048, 1536, 2.0f, 1024, 768},
      {1600, 1000, 1.0f, 1600, 1000},  // 1000 is not above 1000
      {1600, 1001, 1.5f, 1600 / 1.5f, 1001 / 1.5f},
      {1024, 640, 1.0f, 1024, 640},
  };
  const engine::Size requested(1024, 640);
  for (const Case& c : cases) {
    engine::ResolutionLayout l = engine::computeAdaptiveResolution(engine::Size(c.w, c.h), requested);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    // Compared exactly, as 1, 1.5 and 2 have exact float forms; quotients such as 1600 / 1.5 do
    // not.
    EXPECT_EQ(l.content_scale, c.scale);
    EXPECT_FLOAT_EQ(l.design_size.width, c.design_w);
    EXPECT_FLOAT_EQ(l.design_size.height, c.design_h);
    EXPECT_FLOAT_EQ(l.scale_x, c.w / c.design_w);
    EXPECT_FLOAT_EQ(l.scale_y, c.h / c.design_h);
    EXPECT_EQ(l.viewport, engine::Rect(0, 0, c.w, c.h));  // whole frame: no border, no crop
  }
}

TEST(AdaptiveResolution, ViewHandsTheScaleAndDesignSizeToTheDirector) {
  engine::Director* director = engine::Director::getInstance();
  engine::GLView* view = engine::GLView::createWithRect("game", engine::Rect(0, 0, 1920, 1080));
  ASSERT_NE(view, nullptr);
  director->setOpenGLView(view);
  view->setDesignResolutionSize(1024, 640, engine::ResolutionPolicy::kAdaptive);
  EXPECT_EQ(director->getContentScaleFactor(), 1.5f);
  EXPECT_EQ(director->getWinSize(), engine::Size(1280, 720));
  EXPECT_EQ(director->getVisibleSize(), engine::Size(1280, 720));
  EXPECT_EQ(director->getWinSizeInPixels(), engine::Size(1920, 1080));
  EXPECT_EQ(view->getRequestedDesignResolutionSize(), engine::Size(1024, 640));
  // Drops the singleton so that this view and scale do not carry over into later tests.
  engine::Director::destroyInstance();
}

}  // namespace
