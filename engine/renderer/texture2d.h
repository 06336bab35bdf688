// Texture2D: one GLES2 texture made from a picture. Reference counted; the GL name is deleted
// with the object. Main thread only (the thread that owns the GL context).
//
// Formats: every PixelFormat of engine/renderer/image.h is uploaded as it is stored
// (RGBA8888 and RGBA4444 as GL_RGBA, RGB888 and RGB565 as GL_RGB, A8 as GL_ALPHA, I8 as
// GL_LUMINANCE, AI88 as GL_LUMINANCE_ALPHA). ETC1 is uploaded compressed when the driver
// offers GL_OES_compressed_ETC1_RGB8_texture and decoded to RGB888 otherwise; getPixelFormat()
// says which happened. A picture larger than GL_MAX_TEXTURE_SIZE, empty, or with fewer bytes
// than its size needs is refused with a log line tagged "Texture2D:".
//
// Texture memory: every live texture adds its exact GPU storage to one process-wide count
// (getTotalMemoryBytes): width x height x bits per pixel / 8 per level, ETC1 counted by its
// 8-byte 4x4 blocks, every mipmap level included once mipmaps exist. The count goes up when a
// texture is created and comes back down by the same amount when it is destroyed. The
// texture budget (setTextureCache) is only stored here; the picture registry reads it and
// frees unused pictures when the count passes it.
//
// Alpha modes, and how the renderer draws each (the programs must match this):
//
//   kNone      one texture on unit 0; alpha is the texture's own (1 for RGB formats).
//   kCombined  ETC1 pictures whose alpha is packed below the colour: the texture's upper half
//              holds the colour, its lower half the alpha picture of the same size in its red
//              channel. Unit 0 only: colour = texture(u, v), alpha = texture(u, v + 0.5).r,
//              where (u, v) addresses the upper half. getContentSize() is the upper half.
//   kSeparate  the colour texture on unit 0 and getAlphaTexture() on unit 1, sampled at the
//              same (u, v); alpha = alphaTexture(u, v).r. Alpha pictures are grey, so their
//              red channel carries the alpha (I8, RGB888, RGB565, ETC1 all qualify).
//
// The premultiplied-alpha flag tells the sprite which blend function to use: (ONE,
// ONE_MINUS_SRC_ALPHA) for premultiplied pictures, (SRC_ALPHA, ONE_MINUS_SRC_ALPHA) otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/ref.h"
#include "engine/math/size.h"
#include "engine/renderer/image.h"

namespace engine {

class Texture2D : public Ref {
 public:
  enum class AlphaMode { kNone = 0, kCombined = 1, kSeparate = 2 };

  // GL enums: GL_LINEAR, GL_NEAREST, GL_LINEAR_MIPMAP_LINEAR ...; GL_CLAMP_TO_EDGE, GL_REPEAT,
  // GL_MIRRORED_REPEAT.
  struct TexParams {
    unsigned int min_filter;
    unsigned int mag_filter;
    unsigned int wrap_s;
    unsigned int wrap_t;
  };

  // Autoreleased; null (logged) when the picture cannot become a texture.
  static Texture2D* createWithImage(const Image* image);
  // `pixels` holds width * height RGBA bytes, top row first.
  static Texture2D* createWithRGBA(const std::uint8_t* pixels, int width, int height);
  // `size` bytes of `format` pixels (as Image::initWithRawData takes them).
  static Texture2D* createWithData(const std::uint8_t* pixels, std::size_t size,
                                   PixelFormat format, int width, int height);

  unsigned int getName() const { return name_; }
  int getPixelsWide() const { return width_; }
  int getPixelsHigh() const { return height_; }
  // The drawn picture's size: the whole texture, or its upper half in combined-alpha mode.
  Size getContentSize() const;
  // The format the GL texture holds (RGB888 for an ETC1 picture the driver cannot take).
  PixelFormat getPixelFormat() const { return format_; }
  bool hasPremultipliedAlpha() const { return premultiplied_; }
  void setPremultipliedAlpha(bool premultiplied) { premultiplied_ = premultiplied; }

  // Replaces the pixels (same size) of an RGBA8888 texture.
  bool updateRGBA(const std::uint8_t* pixels);
  // Replaces the w x h texels at (x, y) of an RGBA8888 texture (`pixels` top row first);
  // false for other formats and rectangles outside the texture.
  bool updateRGBARegion(int x, int y, int w, int h, const std::uint8_t* pixels);

  void setTexParameters(const TexParams& params);
  const TexParams& getTexParameters() const { return params_; }
  void setLinearFilter(bool linear);
  void setAntiAliasTexParameters() { setLinearFilter(true); }
  void setAliasTexParameters() { setLinearFilter(false); }
  void setWrap(unsigned int wrap_s, unsigned int wrap_t);
  // Builds the mipmap chain (uncompressed textures only; false and logged otherwise). The
  // memory count grows by the levels added; the min filter becomes GL_LINEAR_MIPMAP_LINEAR.
  bool generateMipmap();
  bool hasMipmaps() const { return has_mipmaps_; }

  AlphaMode getAlphaMode() const { return alpha_mode_; }
  // Attaches the alpha texture (retained) and switches to kSeparate; null detaches it (a
  // separate-alpha texture goes back to kNone, a combined one stays combined).
  void setAlphaTexture(Texture2D* alpha);
  Texture2D* getAlphaTexture() const { return alpha_texture_; }
  // Combined alpha applies to ETC1 pictures only; refused (false) for others.
  bool setCombinedAlpha(bool combined);

  // Bytes of storage this texture holds on the GPU (all levels).
  std::size_t getMemoryBytes() const { return memory_bytes_; }
  // Bytes held by every live texture.
  static std::size_t getTotalMemoryBytes();
  // GL_MAX_TEXTURE_SIZE of the current context (read once per context).
  static int getMaxTextureSize();
  // Whether the current context takes ETC1 textures compressed.
  static bool supportsEtc1();
  // Forgets what was read from the GL context (read again on next use).
  static void resetDeviceCaps();
  // Off: ETC1 pictures are decoded to RGB888 even where the driver takes ETC1 (for drivers
  // that claim it wrongly, and for tests of the fallback).
  static void setEtc1Allowed(bool allowed);
  // Whether the texture was made from an ETC1 picture (compressed or decoded).
  bool isEtc1Picture() const { return is_etc1_picture_; }

  // The texture budget in MiB that the picture registry holds texture memory to (80 at start)
  // and the most it may grow to (110). setTextureCache(n) sets n and n * 1.5 (truncated);
  // negative values are refused with a log line.
  static void setTextureCache(int megabytes);
  static int getTextureBudgetMB();
  static int getTextureBudgetMaxMB();
  static void setTextureBudgetMB(int megabytes);

 protected:
  Texture2D() = default;
  ~Texture2D() override;

 private:
  bool upload(const std::uint8_t* pixels, std::size_t size, PixelFormat format, int width,
              int height);
  void account(std::size_t bytes);

  unsigned int name_ = 0;
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::kNone;
  bool premultiplied_ = false;
  bool has_mipmaps_ = false;
  bool is_etc1_picture_ = false;
  TexParams params_{0x2601, 0x2601, 0x812F, 0x812F};  // GL_LINEAR, GL_CLAMP_TO_EDGE
  AlphaMode alpha_mode_ = AlphaMode::kNone;
  Texture2D* alpha_texture_ = nullptr;  // retained
  std::size_t memory_bytes_ = 0;
};

}  // namespace engine
