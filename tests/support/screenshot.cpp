/*
 * Writes numbered PNG files of a view for inspection, and counts unequal bytes between two frame
 * buffers.
 */
#include "tests/support/screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/platform/gl_view.h"

namespace testsupport {

void keepScreenshot(const engine::GLView* view) {
  const char* dir = std::getenv("RR_SCREENSHOT_DIR");
  if (!dir || !view) return;
  // Counts on through the whole process, so several shots in one test get different names.
  static int shots = 0;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "frame";
  view->saveScreenshot(std::string(dir) + "/" + name + "_" + std::to_string(shots++) + ".png");
}

std::size_t differingBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // Sizes 4 and 6 give 6, without comparing contents.
  if (a.size() != b.size()) return a.size() > b.size() ? a.size() : b.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

}  // namespace testsupport
