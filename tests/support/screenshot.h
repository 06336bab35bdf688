// Keeps the current frame of a view as a PNG when RR_SCREENSHOT_DIR names a directory, named
// after the running test and a running number, so drawing tests can be looked at by eye.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {
class GLView;
}

namespace testsupport {

void keepScreenshot(const engine::GLView* view);

// Bytes that differ between two frames read back (every byte of the larger when their sizes
// differ), for tests that expect two ways of drawing to give the very same frame.
std::size_t differingBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace testsupport
