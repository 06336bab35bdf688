/*
 * Prepares the engine's singletons for drawing without a window and tears them down at the end.
 */
#include "tests/support/headless_director.h"

#include "engine/base/director.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/gl_view.h"

namespace testsupport {

HeadlessDirector::HeadlessDirector(int width, int height, double frame_seconds,
                                   const std::string& assets_root) {
  // An empty root leaves the default path as it is.
  if (!assets_root.empty())
    engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets_root);
  director_ = engine::Director::getInstance();
  view_ = engine::GLView::createWithRect("game", engine::Rect(0, 0, float(width), float(height)));
  // Without a view the director is still set up, so callers check view() before drawing.
  if (view_) director_->setOpenGLView(view_);
  director_->setFixedDeltaTime(frame_seconds);
}

HeadlessDirector::~HeadlessDirector() {
  engine::Director::destroyInstance();
  engine::FileUtils::destroyInstance();
}

}  // namespace testsupport
