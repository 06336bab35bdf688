/*
 * Builds small pictures in memory, makes engine textures of them, draws those through a probe and
 * compares the pixels read back with values computed on the CPU. What a picture can't show is
 * checked directly: byte counts, GL parameters, reference counts, alpha modes and log text. The
 * fixture supplies a director and a probe, and the probe needs the stage to exist first because it
 * makes GL calls from its constructor on. Textures come from create functions that leave a
 * reference with the pool, so they live until a frame runs unless a test retains them. The last
 * test touches only static budget numbers and needs no stage.
 */
#include "engine/renderer/texture2d.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/base/director.h"
#include "engine/renderer/image.h"
#include "tests/engine/renderer/picture_files.h"
#include "tests/engine/renderer/texture_probe.h"
#include "tests/support/headless_director.h"
#include "tests/support/log_capture.h"

namespace {

using engine::Image;
using engine::PixelFormat;
using engine::Texture2D;
using picturefiles::Bytes;
using picturefiles::Rgba;
using textureprobe::Mode;
using textureprobe::Texel;

class Texture2DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stage.reset(new testsupport::HeadlessDirector(64, 64, 0.016));
    // A fatal failure here makes gtest skip the test body, so no test goes on with a director that
    // has no view. TearDown still runs and copes with a probe that was not made.
    ASSERT_NE(stage->view(), nullptr);
    director = stage->director();
    probe.reset(new textureprobe::TextureProbe(64, 64));
  }
  // The probe deletes its GL programs, so it goes before the stage. The ETC1 switch is static and
  // would outlive the fixture; turning it on again keeps a test that left it off from changing the
  // next one.
  void TearDown() override {
    probe.reset();
    Texture2D::setEtc1Allowed(true);
    stage.reset();
  }
  // The quadrant centres of the frame: top-left, top-right, bottom-left, bottom-right.
  Texel quadrant(int k) const { return probe->at(k % 2 ? 48 : 16, k < 2 ? 16 : 48); }

  std::unique_ptr<testsupport::HeadlessDirector> stage;
  engine::Director* director = nullptr;
  std::unique_ptr<textureprobe::TextureProbe> probe;
};

// The order matches quadrant(k). Alpha differs between corners so that formats which drop it can
// be told from those which keep it, and the last corner has unequal channels, which shows up
// swapped ones.
const Rgba kCorners[4] = {{255, 0, 0, 255}, {0, 255, 0, 64}, {0, 0, 255, 255}, {200, 100, 40, 128}};

// Raw pixels of `format` for the four-quadrant picture (grey formats take the red channel).
Bytes rawPixels(PixelFormat format, const Bytes& rgba) {
  Bytes out;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const unsigned r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3];
    std::uint16_t v = 0;
    switch (format) {
      case PixelFormat::kRGBA8888: out.insert(out.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)}); break;
      case PixelFormat::kRGB888: out.insert(out.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)}); break;
      case PixelFormat::kA8: out.push_back(std::uint8_t(a)); break;
      case PixelFormat::kI8: out.push_back(std::uint8_t(r)); break;
      case PixelFormat::kAI88: out.insert(out.end(), {std::uint8_t(r), std::uint8_t(a)}); break;
      // For the corner (200, 100, 40) the fields are 25, 25 and 5, giving 51200 + 800 + 5 =
      // 0xCB25.
      case PixelFormat::kRGB565: v = std::uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); break;
      // One hex digit per channel, red highest: (200, 100, 40, 128) becomes 0xC628.
      case PixelFormat::kRGBA4444: v = std::uint16_t(((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | (a >> 4)); break;
      default: break;
    }
    if (format == PixelFormat::kRGB565 || format == PixelFormat::kRGBA4444) {
      // GL reads packed 16-bit pixels as native shorts, so the bytes are copied in the machine's
      // own order rather than in a fixed one.
      const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(&v);
      out.insert(out.end(), p, p + 2);
    }
  }
  return out;
}

// What a texel of each format reads as in a shader.
Texel expectedTexel(PixelFormat format, Rgba c) {
  switch (format) {
    case PixelFormat::kRGBA8888: return {c.r, c.g, c.b, c.a};
    // Multiplying by 17 spreads 0..15 over 0..255 exactly. Red 200 keeps 12 of its 16 steps and
    // reads as 204, not 200.
    case PixelFormat::kRGBA4444: return {(c.r >> 4) * 17, (c.g >> 4) * 17, (c.b >> 4) * 17, (c.a >> 4) * 17};
    case PixelFormat::kRGB888: return {c.r, c.g, c.b, 255};
    // Five and six bit fields are scaled by their own maximum: (200, 100, 40) is stored as 25, 25,
    // 5 and reads as 205, 101, 41. The division truncates, so a driver that rounds may be one
    // higher, which the caller's tolerance of 1 allows.
    case PixelFormat::kRGB565: return {(c.r >> 3) * 255 / 31, (c.g >> 2) * 255 / 63, (c.b >> 3) * 255 / 31, 255};
    // GL samples an alpha-only texture with black colour, while the grey formats below repeat
    // their one value in red, green and blue.
    case PixelFormat::kA8: return {0, 0, 0, c.a};
    case PixelFormat::kI8: return {c.r, c.r, c.r, 255};
    case PixelFormat::kAI88: return {c.r, c.r, c.r, c.a};
    default: return {};
  }
}

void expectTexel(const Texel& got, const Texel& want, int tolerance) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
  EXPECT_NEAR(got.a, want.a, tolerance);
}

// The expected texel is computed from the source colour and the format alone, so an error in
// packing, upload or channel order shows up as a difference. Creation must also keep the format,
// with no silent conversion to another.
TEST_F(Texture2DTest, EveryUncompressedFormatUploadsAsItIsStored) {
  const Bytes rgba = picturefiles::quadrants(4, 4, kCorners[0], kCorners[1], kCorners[2], kCorners[3]);
  const PixelFormat formats[] = {PixelFormat::kRGBA8888, PixelFormat::kRGB888, PixelFormat::kRGB565,
                                 PixelFormat::kRGBA4444, PixelFormat::kA8,     PixelFormat::kI8,
                                 PixelFormat::kAI88};
  for (PixelFormat f : formats) {
    SCOPED_TRACE(engine::pixelFormatName(f));
    const Bytes raw = rawPixels(f, rgba);
    Image image;
    ASSERT_TRUE(image.initWithRawData(raw.data(), raw.size(), 4, 4, f));
    Texture2D* tex = Texture2D::createWithImage(&image);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->getPixelFormat(), f);
    EXPECT_EQ(tex->getContentSize(), engine::Size(4, 4));
    tex->setAliasTexParameters();
    probe->draw(tex, Mode::kPlain);
    for (int k = 0; k < 4; ++k) expectTexel(quadrant(k), expectedTexel(f, kCorners[k]), 1);
  }
}

TEST_F(Texture2DTest, EtcPicturesUploadCompressedOrDecodedToTheSamePixels) {
  const Bytes rgba = picturefiles::quadrants(8, 8, kCorners[0], kCorners[1], kCorners[2], kCorners[3]);
  const Bytes file = picturefiles::pkm(rgba, 8, 8);
  Image image;
  ASSERT_TRUE(image.initWithImageData(file.data(), file.size()));
  // Decoded from the same compressed blocks that the textures are made of, this is the reference
  // for both passes, whether the driver or the engine does the decoding.
  const Bytes decoded = image.decodeEtc1ToRgb888();
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "driver ETC1" : "decoded");
    Texture2D::setEtc1Allowed(allowed);
    Texture2D* tex = Texture2D::createWithImage(&image);
    ASSERT_NE(tex, nullptr);
    // Permission alone is not enough, the driver must support ETC1 too. Without that support both
    // passes take the decoded path, and the property recorded below tells which one ran.
    const bool compressed = allowed && Texture2D::supportsEtc1();
    if (allowed) {
      RecordProperty("driver_etc1", compressed ? "yes" : "no");
    }
    EXPECT_EQ(tex->getPixelFormat(), compressed ? PixelFormat::kETC1 : PixelFormat::kRGB888);
    // An 8 x 8 picture is 2 x 2 blocks of 8 bytes, 32 in all; decoded it is 8 * 8 * 3 = 192.
    EXPECT_EQ(tex->getMemoryBytes(), compressed ? 32u : 192u);
    EXPECT_TRUE(tex->isEtc1Picture());
    // Nearest sampling makes a probe pixel show a single texel, which the comparison with one
    // decoded texel depends on.
    tex->setAliasTexParameters();
    probe->draw(tex, Mode::kPlain);
    // The driver's decoding and ours agree texel for texel.
    for (int k = 0; k < 4; ++k) {
      // Frame pixels 16 and 48 of 64 fall on texels 2 and 6 of 8. For k = 3 that is row 6, column
      // 6, so the offset is (6 * 8 + 6) * 3 = 162.
      const std::uint8_t* d = &decoded[std::size_t((k < 2 ? 2 : 6) * 8 + (k % 2 ? 6 : 2)) * 3];
      expectTexel(quadrant(k), Texel{d[0], d[1], d[2], 255}, 1);
      // ETC1 is lossy, so the source colours get a wider tolerance than the decoded ones. Alpha is
      // 255 even for the corners with 64 and 128, since the format stores none.
      expectTexel(quadrant(k), Texel{kCorners[k].r, kCorners[k].g, kCorners[k].b, 255}, 12);
    }
  }
}

TEST_F(Texture2DTest, MemoryCountIsExactPerFormatAndComesBackOnRelease) {
  // An odd size shows that rows are counted without padding: RGB888 is 5 * 3 * 3 = 45 bytes, where
  // rows padded to four bytes would make 48.
  struct Case {
    PixelFormat format;
    std::size_t bytes;  // for 5 x 3
  } cases[] = {
      {PixelFormat::kRGBA8888, 60}, {PixelFormat::kRGB888, 45}, {PixelFormat::kRGB565, 30},
      {PixelFormat::kRGBA4444, 30}, {PixelFormat::kA8, 15},     {PixelFormat::kI8, 15},
      {PixelFormat::kAI88, 30},     {PixelFormat::kETC1, 16},  // 2 x 1 blocks of 8 bytes
  };
  // The total is shared by all textures in the process, so the test measures against a baseline
  // instead of expecting zero.
  const std::size_t start = Texture2D::getTotalMemoryBytes();
  std::size_t sum = 0;
  std::vector<Texture2D*> live;
  for (const Case& c : cases) {
    SCOPED_TRACE(engine::pixelFormatName(c.format));
    Bytes raw(c.bytes, 0x55);
    Texture2D* tex = Texture2D::createWithData(raw.data(), raw.size(), c.format, 5, 3);
    ASSERT_NE(tex, nullptr);
    // Adds a reference of the test's own to the one the pool holds, so the texture stays alive
    // until both are given up below.
    tex->retain();
    live.push_back(tex);
    // A driver without ETC1 holds the decoded RGB888 pixels instead.
    const std::size_t held = tex->getPixelFormat() == c.format ? c.bytes : 45u;
    EXPECT_EQ(tex->getMemoryBytes(), held);
    sum += held;
    EXPECT_EQ(Texture2D::getTotalMemoryBytes(), start + sum);
  }
  // Mipmaps add their levels: 8 x 8 RGBA is 256 + 64 + 16 + 4 bytes.
  Bytes px(256, 9);
  Texture2D* mipped = Texture2D::createWithRGBA(px.data(), 8, 8);
  ASSERT_NE(mipped, nullptr);
  ASSERT_TRUE(mipped->generateMipmap());
  EXPECT_TRUE(mipped->hasMipmaps());
  EXPECT_EQ(mipped->getMemoryBytes(), 340u);
  EXPECT_TRUE(mipped->generateMipmap());  // again: counted once
  EXPECT_EQ(Texture2D::getTotalMemoryBytes(), start + sum + 340u);
  // This gives back only the test's own references. The pool's remain until the frame below, so
  // the total is compared after that frame and not before it.
  for (Texture2D* t : live) t->release();
  director->mainLoop();  // the pool lets the mipmapped one go
  EXPECT_EQ(Texture2D::getTotalMemoryBytes(), start);
}

TEST_F(Texture2DTest, RefusedTexturesLogAndCountNothing) {
  const std::size_t start = Texture2D::getTotalMemoryBytes();
  testsupport::LogCapture log;
  const int limit = Texture2D::getMaxTextureSize();
  ASSERT_GT(limit, 0);
  // The row holds enough bytes for limit + 1 texels, so the width is the only reason left to
  // refuse it.
  Bytes row(std::size_t(limit + 1) * 4, 0);
  EXPECT_EQ(Texture2D::createWithRGBA(row.data(), limit + 1, 1), nullptr);
  EXPECT_TRUE(log.contains("Texture2D: " + std::to_string(limit + 1) +
                           "x1 is larger than the GL limit of " + std::to_string(limit)));
  Bytes small(8, 0);
  EXPECT_EQ(Texture2D::createWithData(small.data(), small.size(), PixelFormat::kRGBA8888, 2, 2), nullptr);
  EXPECT_TRUE(log.contains("Texture2D: 2x2 RGBA8888 texture needs 16 bytes, got 8"));
  EXPECT_EQ(Texture2D::createWithRGBA(small.data(), 0, 2), nullptr);
  Image empty;
  EXPECT_EQ(Texture2D::createWithImage(&empty), nullptr);
  EXPECT_EQ(Texture2D::createWithImage(nullptr), nullptr);
  EXPECT_TRUE(log.contains("Texture2D: no picture to make a texture of"));
  EXPECT_EQ(Texture2D::getTotalMemoryBytes(), start);
}

// GL is asked directly for the values in use, because the texture's getter alone would not prove
// that they were sent.
TEST_F(Texture2DTest, WrapFilterAndMipmapSettingsReachGl) {
  Bytes px(4 * 4 * 4, 200);
  Texture2D* tex = Texture2D::createWithRGBA(px.data(), 4, 4);
  ASSERT_NE(tex, nullptr);
  tex->setWrap(GL_REPEAT, GL_MIRRORED_REPEAT);
  tex->setAliasTexParameters();
  GLint v = 0;
  // glGetTexParameteriv reports on whichever texture is bound, so this one is bound before the
  // queries, and again after generateMipmap.
  glBindTexture(GL_TEXTURE_2D, tex->getName());
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
  EXPECT_EQ(v, GL_REPEAT);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &v);
  EXPECT_EQ(v, GL_MIRRORED_REPEAT);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
  EXPECT_EQ(v, GL_NEAREST);
  // A mipmap filter before there are mipmaps would leave the texture incomplete (black).
  testsupport::LogCapture log;
  tex->setTexParameters({GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE});
  EXPECT_EQ(tex->getTexParameters().min_filter, unsigned(GL_LINEAR));
  EXPECT_TRUE(log.contains("Texture2D: mipmap filter without mipmaps; using the base level"));
  // The filter refused above is remembered: once the levels exist GL reports
  // GL_LINEAR_MIPMAP_LINEAR without a second setTexParameters call.
  ASSERT_TRUE(tex->generateMipmap());
  glBindTexture(GL_TEXTURE_2D, tex->getName());
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
  EXPECT_EQ(v, GL_LINEAR_MIPMAP_LINEAR);
  probe->draw(tex, Mode::kPlain);  // complete: the picture, not black
  expectTexel(quadrant(0), Texel{200, 200, 200, 200}, 1);
}

// An ETC1 picture with its alpha packed below the colour, and an ETC1 picture with a grey alpha
// texture beside it: drawn the way texture2d.h describes, both give the same colour and alpha.
TEST_F(Texture2DTest, BothAlphaModesCarryTheAlphaThePicturesHold) {
  const Rgba colour[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  const std::uint8_t alphas[4] = {255, 0, 136, 68};
  const Bytes top = picturefiles::quadrants(8, 8, colour[0], colour[1], colour[2], colour[3]);
  // ETC1 has no alpha channel, so each alpha is stored as a grey level, and the probe takes it
  // from red.
  const Rgba g[4] = {{alphas[0], alphas[0], alphas[0], 255}, {alphas[1], alphas[1], alphas[1], 255},
                     {alphas[2], alphas[2], alphas[2], 255}, {alphas[3], alphas[3], alphas[3], 255}};
  const Bytes grey = picturefiles::quadrants(8, 8, g[0], g[1], g[2], g[3]);
  Bytes stacked = top;
  stacked.insert(stacked.end(), grey.begin(), grey.end());  // 8 x 16: colour above alpha

  const Bytes stacked_pkm = picturefiles::pkm(stacked, 8, 16);
  Image combined_image;
  ASSERT_TRUE(combined_image.initWithImageData(stacked_pkm.data(), stacked_pkm.size()));
  Texture2D* combined = Texture2D::createWithImage(&combined_image);
  ASSERT_NE(combined, nullptr);
  ASSERT_TRUE(combined->setCombinedAlpha(true));
  EXPECT_EQ(combined->getAlphaMode(), Texture2D::AlphaMode::kCombined);
  // The file is 8 x 16, but the content size covers only the colour half, so whoever lays out the
  // picture never sees the alpha rows.
  EXPECT_EQ(combined->getContentSize(), engine::Size(8, 8));
  combined->setAliasTexParameters();
  probe->draw(combined, Mode::kCombined);
  for (int k = 0; k < 4; ++k)
    expectTexel(quadrant(k), Texel{colour[k].r, colour[k].g, colour[k].b, alphas[k]}, 12);

  const Bytes colour_pkm = picturefiles::pkm(top, 8, 8);
  Image colour_image;
  ASSERT_TRUE(colour_image.initWithImageData(colour_pkm.data(), colour_pkm.size()));
  Texture2D* separate = Texture2D::createWithImage(&colour_image);
  Bytes grey8;
  // Keeps the red byte of every four, turning 256 bytes of RGBA into the 64 that an 8 x 8 kI8
  // texture needs.
  for (std::size_t i = 0; i < grey.size(); i += 4) grey8.push_back(grey[i]);
  Texture2D* alpha = Texture2D::createWithData(grey8.data(), grey8.size(), PixelFormat::kI8, 8, 8);
  ASSERT_NE(separate, nullptr);
  ASSERT_NE(alpha, nullptr);
  separate->setAlphaTexture(alpha);
  EXPECT_EQ(separate->getAlphaMode(), Texture2D::AlphaMode::kSeparate);
  EXPECT_EQ(separate->getAlphaTexture(), alpha);
  EXPECT_EQ(alpha->getReferenceCount(), 2u);  // the pool and the colour texture
  // The probe samples both textures, so both get nearest filtering; setting it on the colour
  // texture is not relied on to reach its alpha texture.
  separate->setAliasTexParameters();
  alpha->setAliasTexParameters();
  probe->draw(separate, Mode::kSeparate);
  for (int k = 0; k < 4; ++k)
    expectTexel(quadrant(k), Texel{colour[k].r, colour[k].g, colour[k].b, alphas[k]}, 12);

  // Combined alpha is only for ETC1 pictures; switching to it drops a separate alpha texture.
  testsupport::LogCapture log;
  Bytes px(64, 1);
  Texture2D* plain = Texture2D::createWithRGBA(px.data(), 4, 4);
  EXPECT_FALSE(plain->setCombinedAlpha(true));
  EXPECT_TRUE(log.contains("Texture2D: combined alpha is for ETC1 pictures only"));
  EXPECT_TRUE(separate->setCombinedAlpha(true));
  EXPECT_EQ(separate->getAlphaTexture(), nullptr);
  separate->setAlphaTexture(nullptr);  // nothing to detach: stays combined
  EXPECT_EQ(separate->getAlphaMode(), Texture2D::AlphaMode::kCombined);
  // Leaving separate mode gave up the colour texture's reference, and only the pool's is left.
  EXPECT_EQ(alpha->getReferenceCount(), 1u);
}

TEST(Texture2DBudgetTest, SetTextureCacheStoresTheBudgetAndItsMaximum) {
  EXPECT_EQ(Texture2D::getTextureBudgetMB(), 80);
  EXPECT_EQ(Texture2D::getTextureBudgetMaxMB(), 110);
  // The maximum is half as much again as the budget, rounded down: 33 gives 49. For 2000000000 it
  // would be 3000000000, which an int can't hold, so it stops at 2147483647.
  struct Case {
    int n, budget, max;
  } cases[] = {{100, 100, 150}, {33, 33, 49}, {0, 0, 0}, {2000000000, 2000000000, 2147483647}};
  for (const Case& c : cases) {
    Texture2D::setTextureCache(c.n);
    EXPECT_EQ(Texture2D::getTextureBudgetMB(), c.budget);
    EXPECT_EQ(Texture2D::getTextureBudgetMaxMB(), c.max);
  }
  testsupport::LogCapture log;
  Texture2D::setTextureCache(-1);
  EXPECT_TRUE(log.contains("Texture2D: texture budget of -1 MiB refused"));
  // A refused value leaves the earlier setting in place, here the last one from the loop.
  EXPECT_EQ(Texture2D::getTextureBudgetMB(), 2000000000);
  Texture2D::setTextureCache(80);
  Texture2D::setTextureBudgetMB(80);
  EXPECT_EQ(Texture2D::getTextureBudgetMaxMB(), 120);
  // Back to the start-up values for the rest of the run.
  Texture2D::setTextureCache(80);
}

}  // namespace
