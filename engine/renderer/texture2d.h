// Texture2D: one GLES2 texture made from RGBA pixels. Reference counted; the GL name is deleted
// with the object. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/ref.h"
#include "engine/math/size.h"

namespace engine {

class Texture2D : public Ref {
 public:
  // Autoreleased; null when GL refuses. `pixels` holds width * height RGBA bytes, top row first.
  static Texture2D* createWithRGBA(const std::uint8_t* pixels, int width, int height);

  unsigned int getName() const { return name_; }
  int getPixelsWide() const { return width_; }
  int getPixelsHigh() const { return height_; }
  Size getContentSize() const { return Size(float(width_), float(height_)); }
  // Replaces the pixels (same size).
  bool updateRGBA(const std::uint8_t* pixels);
  void setLinearFilter(bool linear);
  // Bytes of pixel storage this texture holds on the GPU.
  std::size_t getMemoryBytes() const { return std::size_t(width_) * std::size_t(height_) * 4u; }
  // Bytes held by every live texture (main thread).
  static std::size_t getTotalMemoryBytes();

 protected:
  Texture2D() = default;
  ~Texture2D() override;

 private:
  unsigned int name_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace engine
