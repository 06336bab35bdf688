// Draws frames until a condition holds, for drawing tests that wait on loads finished by
// worker threads: at most 2000 frames and 10 seconds, a millisecond apart so that the workers
// get the processor on a loaded machine.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// True as soon as `done` holds after a frame; false when the bound passed first.
inline bool framesUntil(const std::function<void()>& frame, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int i = 0; i < 2000 && std::chrono::steady_clock::now() < until; ++i) {
    frame();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace testsupport
