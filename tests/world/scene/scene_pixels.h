// Helpers of the world's drawing tests: solid-colour sprites and pixels read back from a
// headless frame, addressed in screen coordinates (top left, y down) as the game scene's
// conversions give them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/base/director.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/sprite.h"
#include "tests/support/screenshot.h"

namespace worldtest {

struct Px {
  int r, g, b;
  bool operator==(const Px& o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream& operator<<(std::ostream& os, const Px& p) {
  return os << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}
const Px kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0},
    kWhite{255, 255, 255};

// A sprite of w x h pixels of one colour (autoreleased), anchored at its centre.
inline engine::Sprite* solidSprite(const Px& c, int w, int h) {
  std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = std::uint8_t(c.r);
    rgba[i + 1] = std::uint8_t(c.g);
    rgba[i + 2] = std::uint8_t(c.b);
    rgba[i + 3] = 255;
  }
  engine::Texture2D* t = engine::Texture2D::createWithRGBA(rgba.data(), w, h);
  t->setLinearFilter(false);
  return engine::Sprite::createWithTexture(t);
}

// The frame last drawn by the director.
class Frame {
 public:
  // Runs one frame and reads it back.
  bool draw(engine::Director* director) {
    if (director->mainLoop() != engine::Director::FrameResult::kRan) return false;
    view_ = director->getOpenGLView();
    pixels_ = view_->readPixels();
    testsupport::keepScreenshot(view_);
    return true;
  }
  // Screen coordinates: x from the left, y from the top.
  Px at(float sx, float sy) const {
    const int w = int(view_->getFrameSize().width);
    const int x = int(sx), y = int(sy);
    const std::uint8_t* p = &pixels_[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
    return Px{p[0], p[1], p[2]};
  }

 private:
  engine::GLView* view_ = nullptr;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace worldtest
