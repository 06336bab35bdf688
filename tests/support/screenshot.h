// Keeps the current frame of a view as a PNG when RR_SCREENSHOT_DIR names a directory, named
// after the running test and a running number, so drawing tests can be looked at by eye.
#pragma once

namespace engine {
class GLView;
}

namespace testsupport {

void keepScreenshot(const engine::GLView* view);

}  // namespace testsupport
