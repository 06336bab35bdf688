// Draws one texture over the whole of a headless frame with a program of its own and reads
// the pixels back, so texture tests do not depend on the renderer's programs. Needs a current
// GL context (the fixture's view).
#pragma once

#include <cstdint>
#include <vector>

namespace engine {
class Texture2D;
}

namespace textureprobe {

struct Texel {
  int r, g, b, a;
};

enum class Mode {
  kPlain,     // the texel as it is
  kCombined,  // colour from the upper half, alpha from the red channel of the lower half
  kSeparate,  // colour from unit 0, alpha from the red channel of the texture on unit 1
};

class TextureProbe {
 public:
  TextureProbe(int frame_w, int frame_h);
  ~TextureProbe();
  TextureProbe(const TextureProbe&) = delete;
  TextureProbe& operator=(const TextureProbe&) = delete;

  // Draws `texture` (and its alpha texture for kSeparate) over the frame; the texel at each
  // frame pixel comes back, colour and alpha, with no blending.
  void draw(const engine::Texture2D* texture, Mode mode);
  // After draw(): the texel drawn at frame pixel (x, y), y counted from the top.
  Texel at(int x, int y) const;

 private:
  int w_, h_;
  unsigned int programs_[3] = {0, 0, 0};
  std::vector<std::uint8_t> colour_, alpha_;
};

}  // namespace textureprobe
