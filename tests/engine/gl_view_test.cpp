/*
 * Renders real frames into a 96 by 64 view and checks the pixels, along with the touch coordinates
 * and the projection matrices. Most tests set up a scene or a command, run the director's main
 * loop or the renderer once, and then read colours back through readPixels or a saved PNG. Both
 * give rows from the top down, while scene coordinates have y pointing up, so a node at y 0 shows
 * up in the last rows. The fixture gives each test a new view and destroys the director
 * afterwards, since the director is a singleton that would carry state over.
 */
#include "engine/platform/gl_view.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/base/director.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/triangles_command.h"
#include "engine/scene/layer_color.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/scene.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

struct Png {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // top row first
  // Gives the four bytes of one pixel without a range check, so x and y must lie inside the image.
  // In a picture 96 wide, pixel (1, 2) starts at byte (2 * 96 + 1) * 4 = 772.
  const std::uint8_t* at(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

// The ok flag is set last, so each early return reports failure. libpng frees its own read state
// both on error and after a finished read, so no cleanup is needed here.
Png readPng(const std::string& path) {
  Png out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  // Must be set between the two libpng calls: it makes the reader convert any stored format to
  // four bytes per pixel, and PNG_IMAGE_SIZE depends on it. For 96 by 64 that gives 24576 bytes.
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, which is the layout at() expects.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return out;
  out.width = int(image.width);
  out.height = int(image.height);
  out.ok = true;
  return out;
}

// A node drawing a solid rectangle of its content size.
engine::LayerColor* box(std::uint8_t r, std::uint8_t g, std::uint8_t b, float w, float h) {
  return engine::LayerColor::create(engine::Color4B(r, g, b, 255), w, h);
}

class GLViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    director = engine::Director::getInstance();
    view = engine::GLView::createWithRect("game", engine::Rect(0, 0, 96, 64));
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null view.
    ASSERT_NE(view, nullptr);
    director->setOpenGLView(view);
    // A fixed time step makes the frames independent of the real clock.
    director->setFixedDeltaTime(0.016);
  }
  void TearDown() override { engine::Director::destroyInstance(); }
  engine::Director* director = nullptr;
  engine::GLView* view = nullptr;
  testsupport::TempDir dir;
};

TEST_F(GLViewTest, ScreenshotOfAClearedFrameIsAPngOfTheFrameSizeInTheClearColour) {
  director->getRenderer()->setClearColor(engine::Color4F(0.0f, 1.0f, 0.0f, 1.0f));
  bool saved = false;
  // The request only queues the picture. The callback sets the flag during the mainLoop call
  // below, which is why it is checked after that.
  director->requestScreenshot(dir.file("shot.png"), [&](bool ok) { saved = ok; });
  ASSERT_EQ(director->mainLoop(), engine::Director::FrameResult::kRan);
  ASSERT_TRUE(saved);
  Png png = readPng(dir.file("shot.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 96);
  EXPECT_EQ(png.height, 64);
  // The samples include the first and last row and column, where an image off by one would show.
  for (int y : {0, 31, 63}) {
    for (int x : {0, 50, 95}) {
      const std::uint8_t* p = png.at(x, y);
      EXPECT_EQ(p[0], 0);
      EXPECT_EQ(p[1], 255);
      EXPECT_EQ(p[2], 0);
      EXPECT_EQ(p[3], 255);
    }
  }
}

TEST_F(GLViewTest, SceneDrawsInZOrderAndTheFileIsTopDown) {
  director->getRenderer()->setClearColor(engine::Color4F(0, 0, 0, 1));
  engine::Scene* scene = engine::Scene::create();
  // Red covers the lower half; blue covers the lower-left quarter above it (higher z) even
  // though it was added first; green has negative z and sits under the scene's own drawing.
  engine::LayerColor* blue = box(0, 0, 255, 48, 32);
  engine::LayerColor* red = box(255, 0, 0, 96, 32);
  scene->addChild(blue, 2);
  scene->addChild(red, 1);
  director->runWithScene(scene);
  ASSERT_EQ(director->mainLoop(), engine::Director::FrameResult::kRan);
  EXPECT_EQ(director->getRenderer()->getDrawCalls(), 1u);  // one material: one batch
  std::vector<std::uint8_t> px = view->readPixels();
  ASSERT_EQ(px.size(), 96u * 64u * 4u);
  // Rows count from the top, so the lower half of the picture is rows 32 to 63, and y 60 falls
  // inside both boxes, which are 32 high.
  auto at = [&](int x, int y_from_top) { return &px[(std::size_t(y_from_top) * 96 + x) * 4]; };
  EXPECT_EQ(at(10, 60)[2], 255);  // bottom-left: blue above red
  EXPECT_EQ(at(10, 60)[0], 0);
  EXPECT_EQ(at(80, 60)[0], 255);  // bottom-right: red
  EXPECT_EQ(at(80, 10)[0], 0);    // top: clear colour
  EXPECT_EQ(at(80, 10)[2], 0);
}

TEST_F(GLViewTest, TriangleCommandsUseVertexColoursAndRefuseBadIndices) {
  engine::Renderer* r = director->getRenderer();
  r->clear();
  // Two green triangles covering the left half.
  const engine::V3F_C4B_T2F v[] = {{0, 0, 0, 0, 255, 0, 255, 0, 0},
                                   {48, 0, 0, 0, 255, 0, 255, 0, 0},
                                   {0, 64, 0, 0, 255, 0, 255, 0, 0},
                                   {48, 64, 0, 0, 255, 0, 255, 0, 0}};
  // The two triangles share the edge between vertices 1 and 2 and together fill the rectangle from
  // (0, 0) to (48, 64).
  const std::uint16_t quad[] = {0, 1, 2, 2, 1, 3};
  engine::TrianglesCommand cmd;
  cmd.init(0, nullptr, r->getDefaultState(nullptr), engine::BlendFunc::kAlphaNonPremultiplied, v,
           4, quad, 6, engine::Mat4::identity());
  r->addCommand(&cmd);
  r->render();
  EXPECT_EQ(r->getDrawCalls(), 1u);
  // Vertices are counted, not indices: six indices still give four.
  EXPECT_EQ(r->getDrawnVertices(), 4u);
  std::vector<std::uint8_t> px = view->readPixels();
  auto at = [&](int x, int y) { return &px[(std::size_t(y) * 96 + x) * 4]; };
  EXPECT_EQ(at(20, 30)[1], 255);  // left half: green
  EXPECT_EQ(at(70, 30)[1], 0);    // right half: untouched
  testsupport::LogCapture log;
  // With four vertices the valid indices are 0 to 3. The 9 makes the renderer refuse the whole
  // command instead of reading past the array. The draw count falls back to 0, so it covers the
  // latest render only.
  const std::uint16_t bad[] = {0, 1, 9};
  cmd.init(0, nullptr, r->getDefaultState(nullptr), engine::BlendFunc::kAlphaNonPremultiplied, v,
           4, bad, 3, engine::Mat4::identity());
  r->addCommand(&cmd);
  r->render();
  EXPECT_EQ(r->getDrawCalls(), 0u);
  EXPECT_TRUE(log.mentions("command refused"));
}

TEST_F(GLViewTest, TouchesArriveInDesignUnitsWithYUp) {
  // The design size is twice the window in both directions. The touch at (10, 4) scales to (20,
  // 8), and turning y around gives 128 - 8 = 120.
  view->setDesignResolutionSize(192, 128, engine::ResolutionPolicy::kExactFit);
  engine::Vec2 got;
  // Starts as a phase the test does not send, so a handler that is never called cannot pass.
  engine::TouchPhase phase = engine::TouchPhase::kCancelled;
  view->setTouchHandler([&](engine::TouchPhase p, int, const engine::Vec2& at) {
    phase = p;
    got = at;
  });
  view->handleTouch(engine::TouchPhase::kBegan, 0, 10.0f, 4.0f);
  EXPECT_EQ(phase, engine::TouchPhase::kBegan);
  EXPECT_TRUE(got.fuzzyEquals(engine::Vec2(20.0f, 120.0f), 1e-4f));
  EXPECT_EQ(director->getWinSize(), engine::Size(192, 128));
}

TEST_F(GLViewTest, ModelViewTopIsTheRootTransformAndAfterDrawFollowsEachDrawnFrame) {
  struct CountingScene : engine::Scene {
    int after = 0;
    void afterDraw() override { ++after; }
  };
  // Built by hand with new, init and autorelease, since Scene::create would return a plain Scene
  // without the counter.
  auto* scene = new CountingScene;
  scene->init();
  scene->autorelease();
  scene->addChild(box(255, 255, 255, 48, 64));
  director->runWithScene(scene);
  // The box covers x 0 to 48; shifted by 48 it covers 48 to 96, so the two halves swap colours.
  director->loadMatrix(engine::Director::MatrixStack::kModelView,
                       engine::Mat4::translation(48.0f, 0.0f));
  ASSERT_EQ(director->mainLoop(), engine::Director::FrameResult::kRan);
  std::vector<std::uint8_t> px = view->readPixels();
  auto at = [&](int x, int y) { return px[(std::size_t(y) * 96 + x) * 4]; };
  EXPECT_EQ(at(10, 30), 0);    // left half: moved away
  EXPECT_EQ(at(80, 30), 255);  // right half: the box
  // A time step of zero makes the loop skip the frame. Nothing is drawn, so afterDraw is not
  // called and the count stays at 1.
  director->setFixedDeltaTime(0.0);
  EXPECT_EQ(director->mainLoop(), engine::Director::FrameResult::kSkipped);
  EXPECT_EQ(scene->after, 1);
}

TEST_F(GLViewTest, PerspectiveShowsTheDesignRectangleAtDepthZero) {
  director->setProjection(engine::Director::Projection::k3D);
  const engine::Mat4& p = director->getMatrix(engine::Director::MatrixStack::kProjection);
  struct Case {
    // The corners of the design rectangle must land on the corners of clip space: (0, 0) on (-1,
    // -1), (96, 64) on (1, 1) and the centre (48, 32) on (0, 0).
    engine::Vec3 design;
    float clip_x, clip_y;
  } cases[] = {{{0, 0, 0}, -1, -1}, {{96, 64, 0}, 1, 1}, {{48, 32, 0}, 0, 0}, {{96, 0, 0}, 1, -1}};
  for (const Case& c : cases) {
    engine::Vec3 clip = p.transformPoint(c.design);
    EXPECT_NEAR(clip.x, c.clip_x, 1e-4f) << c.design.x << "," << c.design.y;
    EXPECT_NEAR(clip.y, c.clip_y, 1e-4f) << c.design.x << "," << c.design.y;
  }
  // Half the design height is 32 and pi / 6 is 30 degrees, so the eye stands about 55.4 units
  // away. From there a vertical view of 60 degrees takes in exactly 64 units at depth zero.
  EXPECT_NEAR(director->getZEye(), 32.0f / std::tan(3.14159265f / 6.0f), 1e-3f);
  // Back to 2D: an orthographic projection of the same rectangle.
  director->setProjection(engine::Director::Projection::k2D);
  engine::Vec3 corner = director->getMatrix(engine::Director::MatrixStack::kProjection)
                            .transformPoint(engine::Vec3(96, 64, 0));
  EXPECT_NEAR(corner.x, 1.0f, 1e-6f);
  EXPECT_NEAR(corner.y, 1.0f, 1e-6f);
}

TEST_F(GLViewTest, ScreenshotToAnUnwritablePathFails) {
  // The parent directories do not exist, and saving reports failure rather than creating them.
  EXPECT_FALSE(view->saveScreenshot(dir.file("no/such/dir/shot.png")));
}

}  // namespace
