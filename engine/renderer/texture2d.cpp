/*
 * Turns pictures and raw pixels into GL textures and keeps count of the bytes they take. The
 * factories end in upload(), which checks the input against the format and the context's limits
 * and fills in the object once GL has accepted the data. Later filter and wrap changes pass
 * through setTexParameters(), which adjusts what the texture or driver cannot do. A GL context
 * must be current for uploads, updates and the destruction of an uploaded texture.
 */
#include "engine/renderer/texture2d.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/base/log.h"

namespace engine {
namespace {

// Raised by account() and lowered by the destructor, so it covers living textures, mipmaps
// included.
std::atomic<std::size_t> g_texture_bytes{0};
int g_budget_mb = 80;
int g_budget_max_mb = 110;

// What the current context can do, read on first use in each context.
struct DeviceCaps {
  EGLContext context = EGL_NO_CONTEXT;
  bool read = false;
  int max_size = 0;
  bool etc1 = false;
  bool npot = false;
};
DeviceCaps g_caps;
bool g_etc1_allowed = true;

// The answers are kept until another context is current. A new context can get the handle of a
// destroyed one, which this comparison cannot notice; resetDeviceCaps() forces a fresh read.
const DeviceCaps& caps() {
  EGLContext current = eglGetCurrentContext();
  if (!g_caps.read || g_caps.context != current) {
    g_caps = DeviceCaps();
    g_caps.context = current;
    g_caps.read = true;
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    g_caps.max_size = max;
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (ext) {
      g_caps.etc1 = std::strstr(ext, "GL_OES_compressed_ETC1_RGB8_texture") != nullptr;
      g_caps.npot = std::strstr(ext, "GL_OES_texture_npot") != nullptr;
    }
  }
  return g_caps;
}

// A power of two has a single bit set, which v - 1 clears: 64 & 63 is 0, while 96 & 95 leaves 64.
// Zero and negative sizes are ruled out first.
bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

bool isMipmapFilter(unsigned int f) {
  return f == GL_NEAREST_MIPMAP_NEAREST || f == GL_LINEAR_MIPMAP_NEAREST ||
         f == GL_NEAREST_MIPMAP_LINEAR || f == GL_LINEAR_MIPMAP_LINEAR;
}

// Bytes of every level below the base one, down to 1x1.
std::size_t mipChainBytes(PixelFormat format, int width, int height) {
  std::size_t total = 0;
  // A side that reaches 1 stays there while the other goes on halving. A 4x2 RGBA8888 texture adds
  // 2x1 (8 bytes) and 1x1 (4 bytes), 12 in all.
  while (width > 1 || height > 1) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    total += pixelFormatDataSize(format, width, height);
  }
  return total;
}

void drainGlErrors() {
  // The bound ends the loop even if glGetError keeps reporting an error.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace

std::size_t Texture2D::getTotalMemoryBytes() { return g_texture_bytes.load(); }

int Texture2D::getMaxTextureSize() { return caps().max_size; }

bool Texture2D::supportsEtc1() { return caps().etc1 && g_etc1_allowed; }

void Texture2D::setEtc1Allowed(bool allowed) { g_etc1_allowed = allowed; }

void Texture2D::resetDeviceCaps() { g_caps = DeviceCaps(); }

void Texture2D::setTextureCache(int megabytes) {
  if (megabytes < 0) {
    log("Texture2D: texture budget of %d MiB refused", megabytes);
    return;
  }
  g_budget_mb = megabytes;
  // The upper limit is one and a half times the budget, rounded down: 80 gives 120, 81 gives 121.
  // The product is formed in long long because three times a large int would overflow.
  // setTextureBudgetMB() leaves this limit as it was.
  const long long max = static_cast<long long>(megabytes) * 3 / 2;
  g_budget_max_mb = max > INT_MAX ? INT_MAX : static_cast<int>(max);
}

int Texture2D::getTextureBudgetMB() { return g_budget_mb; }
int Texture2D::getTextureBudgetMaxMB() { return g_budget_max_mb; }
void Texture2D::setTextureBudgetMB(int megabytes) { g_budget_mb = megabytes; }

Texture2D* Texture2D::createWithImage(const Image* image) {
  if (!image || image->getWidth() <= 0 || image->getHeight() <= 0) {
    log("Texture2D: no picture to make a texture of");
    return nullptr;
  }
  Texture2D* t = new Texture2D;
  bool ok;
  // Without usable ETC1 support the picture is decoded and uploaded as RGB888, at 24 bits per
  // pixel instead of 4.
  if (image->getPixelFormat() == PixelFormat::kETC1 && !supportsEtc1()) {
    std::vector<std::uint8_t> rgb = image->decodeEtc1ToRgb888();
    ok = t->upload(rgb.data(), rgb.size(), PixelFormat::kRGB888, image->getWidth(),
                   image->getHeight());
  } else {
    ok = t->upload(image->getData().data(), image->getDataLen(), image->getPixelFormat(),
                   image->getWidth(), image->getHeight());
  }
  if (!ok) {
    // Not yet autoreleased, so it is deleted directly. A failed upload leaves name_ at zero, and
    // the destructor then touches neither GL nor the byte total.
    delete t;
    return nullptr;
  }
  t->premultiplied_ = image->isPremultipliedAlpha();
  t->is_etc1_picture_ = image->getPixelFormat() == PixelFormat::kETC1;
  t->autorelease();
  return t;
}

Texture2D* Texture2D::createWithRGBA(const std::uint8_t* pixels, int width, int height) {
  // The size is worked out from the dimensions, so upload() cannot detect a short buffer here; the
  // caller must supply width * height * 4 bytes.
  return createWithData(pixels,
                        pixelFormatDataSize(PixelFormat::kRGBA8888, width, height),
                        PixelFormat::kRGBA8888, width, height);
}

Texture2D* Texture2D::createWithData(const std::uint8_t* pixels, std::size_t size,
                                     PixelFormat format, int width, int height) {
  // The detour through Image gives createWithImage() something to decode. That function uploads
  // RGB888 in this case and also marks the texture as an ETC1 picture.
  if (format == PixelFormat::kETC1 && !supportsEtc1()) {
    Image image;
    if (!image.initWithRawData(pixels, size, width, height, format)) return nullptr;
    return createWithImage(&image);
  }
  Texture2D* t = new Texture2D;
  if (!t->upload(pixels, size, format, width, height)) {
    delete t;
    return nullptr;
  }
  t->is_etc1_picture_ = format == PixelFormat::kETC1;
  t->autorelease();
  return t;
}

bool Texture2D::upload(const std::uint8_t* pixels, std::size_t size, PixelFormat format,
                       int width, int height) {
  if (!pixels || format == PixelFormat::kNone || width <= 0 || height <= 0) {
    log("Texture2D: cannot create a %dx%d %s texture", width, height, pixelFormatName(format));
    return false;
  }
  const int max = getMaxTextureSize();
  // A limit of 0 means that GL gave no answer, and the size check is then left to glTexImage2D.
  if (max > 0 && (width > max || height > max)) {
    log("Texture2D: %dx%d is larger than the GL limit of %d", width, height, max);
    return false;
  }
  const std::size_t want = pixelFormatDataSize(format, width, height);
  if (size < want) {
    log("Texture2D: %dx%d %s texture needs %zu bytes, got %zu", width, height,
        pixelFormatName(format), want, size);
    return false;
  }
  if (format == PixelFormat::kETC1 && !supportsEtc1()) {
    log("Texture2D: the driver takes no ETC1 textures");
    return false;
  }
  // These defaults suit RGBA8888, and each case changes just what differs. ETC1 uses neither
  // value, and kNone was refused above.
  GLenum gl_format = GL_RGBA, gl_type = GL_UNSIGNED_BYTE;
  switch (format) {
    case PixelFormat::kRGBA8888: break;
    case PixelFormat::kRGB888: gl_format = GL_RGB; break;
    case PixelFormat::kRGB565: gl_format = GL_RGB, gl_type = GL_UNSIGNED_SHORT_5_6_5; break;
    case PixelFormat::kRGBA4444: gl_type = GL_UNSIGNED_SHORT_4_4_4_4; break;
    case PixelFormat::kA8: gl_format = GL_ALPHA; break;
    case PixelFormat::kI8: gl_format = GL_LUMINANCE; break;
    case PixelFormat::kAI88: gl_format = GL_LUMINANCE_ALPHA; break;
    case PixelFormat::kETC1:
    case PixelFormat::kNone: break;
  }
  // An error left over from earlier GL calls would otherwise be taken for a failure of this
  // upload.
  drainGlErrors();
  GLuint name = 0;
  glGenTextures(1, &name);
  if (!name) {
    log("Texture2D: cannot create a %dx%d texture", width, height);
    return false;
  }
  glBindTexture(GL_TEXTURE_2D, name);
  // Rows are tightly packed. With GL's default alignment of 4, a row of three RGB888 pixels (9
  // bytes) would be read as 12, skewing the picture and running past the buffer.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (format == PixelFormat::kETC1) {
    // GL demands the exact compressed length, so want is passed rather than size, which may be
    // larger.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, width, height, 0, GLsizei(want),
                           pixels);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(gl_format), width, height, 0, gl_format, gl_type,
                 pixels);
  }
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    glDeleteTextures(1, &name);
    log("Texture2D: GL refused a %dx%d %s texture (0x%04X)", width, height,
        pixelFormatName(format), unsigned(error));
    return false;
  }
  // The members are set only after GL accepted the data, and before setTexParameters(), which
  // needs the name and dimensions. GL's default minifying filter expects mipmaps, so without this
  // linear setting the texture would be incomplete and sample as black.
  name_ = name;
  width_ = width;
  height_ = height;
  format_ = format;
  params_ = TexParams{GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE};
  setTexParameters(params_);
  account(want);
  return true;
}

void Texture2D::account(std::size_t bytes) {
  // Both totals grow by the same amount, which lets the destructor take back exactly what this
  // texture added.
  memory_bytes_ += bytes;
  g_texture_bytes += bytes;
}

Texture2D::~Texture2D() {
  safeRelease(alpha_texture_);
  if (name_) {
    glDeleteTextures(1, &name_);
    g_texture_bytes -= memory_bytes_;
  }
}

Size Texture2D::getContentSize() const {
  // With combined alpha the lower half holds alpha, so a 256x512 texture shows a 256x256 picture.
  const float h = alpha_mode_ == AlphaMode::kCombined ? float(height_ / 2) : float(height_);
  return Size(float(width_), h);
}

bool Texture2D::updateRGBA(const std::uint8_t* pixels) {
  if (!name_ || !pixels || format_ != PixelFormat::kRGBA8888) return false;
  glBindTexture(GL_TEXTURE_2D, name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Overwrites the whole base level in place, so pixels must hold width_ * height_ * 4 bytes; the
  // storage and the byte totals stay the same.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  return true;
}

bool Texture2D::updateRGBARegion(int x, int y, int w, int h, const std::uint8_t* pixels) {
  // Written as x > width_ - w because x + w could overflow for a large x. In a 256 wide texture a
  // region 64 wide may start at 192 at most.
  if (!name_ || !pixels || format_ != PixelFormat::kRGBA8888 || w <= 0 || h <= 0 || x < 0 ||
      y < 0 || x > width_ - w || y > height_ - h)
    return false;
  glBindTexture(GL_TEXTURE_2D, name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  return true;
}

void Texture2D::setTexParameters(const TexParams& params) {
  if (!name_) return;
  TexParams p = params;
  if (isMipmapFilter(p.min_filter) && !has_mipmaps_) {
    log("Texture2D: mipmap filter without mipmaps; using the base level");
    // The fallback keeps the sampling within a level: GL_NEAREST_MIPMAP_LINEAR becomes GL_NEAREST,
    // and the GL_LINEAR_* filters become GL_LINEAR.
    p.min_filter = (p.min_filter == GL_NEAREST_MIPMAP_NEAREST ||
                    p.min_filter == GL_NEAREST_MIPMAP_LINEAR)
                       ? GL_NEAREST
                       : GL_LINEAR;
  }
  const bool pot = isPowerOfTwo(width_) && isPowerOfTwo(height_);
  // Plain GLES2 treats a texture with a side that is no power of two as incomplete unless both
  // directions clamp, and it would sample as black.
  if (!pot && !caps().npot && (p.wrap_s != GL_CLAMP_TO_EDGE || p.wrap_t != GL_CLAMP_TO_EDGE)) {
    log("Texture2D: a %dx%d texture can only clamp to its edge", width_, height_);
    p.wrap_s = p.wrap_t = GL_CLAMP_TO_EDGE;
  }
  glBindTexture(GL_TEXTURE_2D, name_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(p.min_filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(p.mag_filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(p.wrap_s));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(p.wrap_t));
  // Holds the adjusted values, not the requested ones, so a mipmap filter refused here does not
  // come back by itself once mipmaps exist.
  params_ = p;
}

void Texture2D::setLinearFilter(bool linear) {
  // Starting from the current parameters keeps the wrap modes.
  TexParams p = params_;
  if (has_mipmaps_) {
    p.min_filter = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
  } else {
    p.min_filter = linear ? GL_LINEAR : GL_NEAREST;
  }
  p.mag_filter = linear ? GL_LINEAR : GL_NEAREST;
  setTexParameters(p);
}

void Texture2D::setWrap(unsigned int wrap_s, unsigned int wrap_t) {
  TexParams p = params_;
  p.wrap_s = wrap_s;
  p.wrap_t = wrap_t;
  setTexParameters(p);
}

bool Texture2D::generateMipmap() {
  if (!name_) return false;
  if (format_ == PixelFormat::kETC1) {
    log("Texture2D: no mipmaps for compressed textures");
    return false;
  }
  if (!(isPowerOfTwo(width_) && isPowerOfTwo(height_)) && !caps().npot) {
    log("Texture2D: no mipmaps for a %dx%d texture", width_, height_);
    return false;
  }
  glBindTexture(GL_TEXTURE_2D, name_);
  glGenerateMipmap(GL_TEXTURE_2D);
  // The flag must be set before setTexParameters() below, which would otherwise replace the mipmap
  // filter. Generating again refills the same levels, so their bytes are counted once.
  if (!has_mipmaps_) {
    has_mipmaps_ = true;
    account(mipChainBytes(format_, width_, height_));
  }
  TexParams p = params_;
  p.min_filter = GL_LINEAR_MIPMAP_LINEAR;
  setTexParameters(p);
  return true;
}

void Texture2D::setAlphaTexture(Texture2D* alpha) {
  if (alpha == this) {
    log("Texture2D: a texture cannot be its own alpha texture");
    return;
  }
  // Retained first, so that passing the current alpha texture again cannot destroy it. A non-null
  // one also ends combined mode, and the content height becomes the full height again; null leaves
  // combined mode alone.
  if (alpha) alpha->retain();
  safeRelease(alpha_texture_);
  alpha_texture_ = alpha;
  if (alpha) {
    alpha_mode_ = AlphaMode::kSeparate;
  } else if (alpha_mode_ == AlphaMode::kSeparate) {
    alpha_mode_ = AlphaMode::kNone;
  }
}

bool Texture2D::setCombinedAlpha(bool combined) {
  // Switching off succeeds for every format and leaves a separate alpha texture in place.
  if (!combined) {
    if (alpha_mode_ == AlphaMode::kCombined) alpha_mode_ = AlphaMode::kNone;
    return true;
  }
  // The picture's format, not the uploaded one: an ETC1 picture decoded for a driver without
  // ETC1 still holds its alpha in the lower half.
  if (!is_etc1_picture_) {
    log("Texture2D: combined alpha is for ETC1 pictures only");
    return false;
  }
  // The two alpha modes exclude each other, so a separate alpha texture is given up here.
  safeRelease(alpha_texture_);
  alpha_mode_ = AlphaMode::kCombined;
  return true;
}

}  // namespace engine
