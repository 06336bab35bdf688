/*
 * Checks that pictures of each supported file type decode to the right size, pixel format and
 * orientation, and that damaged ones fail and leave the image empty. The input files are built in
 * memory from known pixels, so the decoded corners can be compared with the colours that went in.
 * Further tests cover raw data, the attached alpha picture, reduction to 16 bits per pixel and
 * merging alpha, each with small pixel values that can be worked out by hand.
 */
#include "engine/renderer/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/file_utils.h"
#include "tests/engine/renderer/picture_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::Image;
using engine::PixelFormat;
using picturefiles::Bytes;
using picturefiles::Rgba;

const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};
// The one colour here that is not opaque; it exposes a decoder that drops or alters alpha.
const Rgba kHalfWhite{255, 255, 255, 128};

// The channel values an output format keeps of an RGBA input pixel.
std::vector<int> expected(PixelFormat f, Rgba c) {
  // The length of the result doubles as the channel count of the format in pixel(). ETC1 is listed
  // as three channels because it is compared after decoding to RGB. Formats outside this list give
  // an empty result.
  switch (f) {
    case PixelFormat::kRGBA8888: return {c.r, c.g, c.b, c.a};
    case PixelFormat::kRGB888:
    case PixelFormat::kETC1: return {c.r, c.g, c.b};
    case PixelFormat::kI8: return {c.r};
    case PixelFormat::kAI88: return {c.r, c.a};
    default: return {};
  }
}

std::vector<int> pixel(const Image& image, const std::vector<std::uint8_t>& data, PixelFormat f,
                       int x, int y) {
  // One byte per channel is assumed, so n is also the pixel stride. For RGB at (15, 7) in a 16
  // wide picture the offset is (7 * 16 + 15) * 3 = 381. The data comes in separately because
  // decoded ETC1 bytes are not the image's own.
  const std::size_t n = expected(f, Rgba{}).size();
  std::vector<int> out;
  for (std::size_t c = 0; c < n; ++c)
    out.push_back(data[(std::size_t(y) * image.getWidth() + x) * n + c]);
  return out;
}

struct DecodeCase {
  const char* name;
  Bytes file;
  Image::FileType type;
  PixelFormat format;
  int tolerance;  // per channel: 0 for lossless formats
};

// 16 x 8 pictures of four quadrants (8 x 4 each, whole JPEG and ETC1 blocks): a wrong row
// order, a swapped channel or a lost alpha shows in one of the corners.
std::vector<DecodeCase> decodeCases() {
  // Three sources are used: px has one half-transparent quadrant, opaque serves files that store
  // no alpha, and grey has equal channels, so that a single grey byte can be predicted.
  const int w = 16, h = 8;
  const Bytes px = picturefiles::quadrants(w, h, kRed, kGreen, kBlue, kHalfWhite);
  const Bytes opaque = picturefiles::quadrants(w, h, kRed, kGreen, kBlue, Rgba{255, 255, 255, 255});
  const Bytes grey = picturefiles::quadrants(w, h, Rgba{10, 10, 10, 255}, Rgba{90, 90, 90, 255},
                                             Rgba{170, 170, 170, 255}, Rgba{250, 250, 250, 128});
  using T = Image::FileType;
  using F = PixelFormat;
  // The tolerance is above 0 for JPEG and ETC1, which are lossy, and for 16-bit TGA, whose 5-bit
  // channels move in steps of 8.
  return {
      {"png rgba", picturefiles::png(px, w, h, 4), T::kPng, F::kRGBA8888, 0},
      {"png rgb", picturefiles::png(opaque, w, h, 3), T::kPng, F::kRGB888, 0},
      {"png grey", picturefiles::png(grey, w, h, 1), T::kPng, F::kI8, 0},
      {"png grey alpha", picturefiles::png(grey, w, h, 2), T::kPng, F::kAI88, 0},
      {"jpeg rgb", picturefiles::jpeg(opaque, w, h, 3), T::kJpeg, F::kRGB888, 6},
      {"jpeg grey", picturefiles::jpeg(grey, w, h, 1), T::kJpeg, F::kI8, 3},
      {"webp rgba", picturefiles::webp(px, w, h, true), T::kWebp, F::kRGBA8888, 0},
      {"webp rgb", picturefiles::webp(opaque, w, h, false), T::kWebp, F::kRGB888, 0},
      {"tga 32 bottom-up", picturefiles::tga(px, w, h, 32, false, false), T::kTga, F::kRGBA8888, 0},
      {"tga 24 top-down", picturefiles::tga(opaque, w, h, 24, false, true), T::kTga, F::kRGB888, 0},
      {"tga 32 rle", picturefiles::tga(px, w, h, 32, true, false), T::kTga, F::kRGBA8888, 0},
      {"tga 16 rle top-down", picturefiles::tga(px, w, h, 16, true, true), T::kTga, F::kRGBA8888, 8},
      {"tga grey rle", picturefiles::tga(grey, w, h, 8, true, false), T::kTga, F::kI8, 0},
      {"bmp 24 bottom-up", picturefiles::bmp(opaque, w, h, 24, false), T::kBmp, F::kRGB888, 0},
      {"bmp 32 alpha top-down", picturefiles::bmp(px, w, h, 32, true), T::kBmp, F::kRGBA8888, 0},
      {"bmp 8 palette", picturefiles::bmp(opaque, w, h, 8, false), T::kBmp, F::kRGB888, 0},
      {"pkm etc1", picturefiles::pkm(opaque, w, h), T::kPkm, F::kETC1, 10},
  };
}

TEST(ImageTest, EveryFormatDecodesWithItsPixelFormatAndOrientation) {
  const Rgba corners[4] = {kRed, kGreen, kBlue, kHalfWhite};
  // The corners are listed as top left, top right, bottom left, bottom right, the order in which
  // quadrants() takes its colours.
  const int xs[4] = {0, 15, 0, 15}, ys[4] = {0, 0, 7, 7};
  for (const DecodeCase& c : decodeCases()) {
    SCOPED_TRACE(c.name);
    // An empty file would mean that the helper failed to encode it, not that the decoder is at
    // fault.
    ASSERT_FALSE(c.file.empty());
    EXPECT_EQ(Image::detectFileType(c.file.data(), c.file.size()), c.type);
    Image image;
    ASSERT_TRUE(image.initWithImageData(c.file.data(), c.file.size()));
    EXPECT_EQ(image.getWidth(), 16);
    EXPECT_EQ(image.getHeight(), 8);
    EXPECT_EQ(image.getPixelFormat(), c.format);
    EXPECT_EQ(image.getFileType(), c.type);
    EXPECT_FALSE(image.isPremultipliedAlpha());
    // For example 16 * 8 * 4 = 512 bytes for RGBA8888; ETC1 takes 8 blocks of 8 bytes, so 64.
    EXPECT_EQ(image.getDataLen(), engine::pixelFormatDataSize(c.format, 16, 8));
    // An ETC1 picture stays compressed in the image, so it has to be expanded before corners can
    // be compared.
    const std::vector<std::uint8_t> data =
        c.format == PixelFormat::kETC1 ? image.decodeEtc1ToRgb888() : image.getData();
    for (int k = 0; k < 4; ++k) {
      Rgba want = corners[k];
      if (!image.hasAlpha()) want.a = 255;
      // The grey files were made from other colours, so the expected corner is replaced by its
      // grey level, with alpha 128 in the last quadrant alone.
      if (c.format == PixelFormat::kI8 || c.format == PixelFormat::kAI88) {
        const int greys[4] = {10, 90, 170, 250};
        want = Rgba{std::uint8_t(greys[k]), 0, 0, std::uint8_t(k == 3 ? 128 : 255)};
      }
      // The tolerance of 8 is what singles out the 16-bit TGA case, where alpha 128 comes back as
      // 255. Giving another RGBA case that tolerance would change its expected alpha too.
      if (c.format == PixelFormat::kRGBA8888 && k == 3 && c.tolerance == 8) want.a = 255;  // 1-bit alpha
      const std::vector<int> got = pixel(image, data, c.format, xs[k], ys[k]);
      const std::vector<int> exp = expected(c.format, want);
      // Fatal, because the loop below indexes both vectors by the same channel.
      ASSERT_EQ(got.size(), exp.size());
      for (std::size_t ch = 0; ch < got.size(); ++ch)
        EXPECT_NEAR(got[ch], exp[ch], c.tolerance) << "corner " << k << " channel " << ch;
    }
  }
}

TEST(ImageTest, FormatComesFromTheBytesNotTheName) {
  // A PNG stored under a ".jpg" name, read through the file utilities.
  testsupport::TempDir dir;
  const Bytes px = picturefiles::quadrants(4, 4, kRed, kRed, kRed, kRed);
  const Bytes file = picturefiles::png(px, 4, 4, 4);
  ASSERT_TRUE(testsupport::writeFile(dir.file("photo.jpg"), std::string(file.begin(), file.end())));
  Image image;
  ASSERT_TRUE(image.initWithImageFile(dir.file("photo.jpg")));
  EXPECT_EQ(image.getFileType(), Image::FileType::kPng);
  // Reading by file name went through this shared instance, so it is dropped before other tests
  // run.
  engine::FileUtils::destroyInstance();
}

TEST(ImageTest, EtcContainerTestLooksAtTheHeaderOnly) {
  const Bytes px = picturefiles::quadrants(8, 8, kRed, kGreen, kBlue, kRed);
  Bytes file = picturefiles::pkm(px, 8, 8);
  EXPECT_TRUE(Image::isEtc1Pkm(file.data(), 16));  // the header alone answers
  // One byte less than the 16-byte header is not enough to answer yes.
  EXPECT_FALSE(Image::isEtc1Pkm(file.data(), 15));
  file[4] = '2';  // "PKM 20": another kind of PKM
  EXPECT_FALSE(Image::isEtc1Pkm(file.data(), file.size()));
  const Bytes pngfile = picturefiles::png(px, 8, 8, 4);
  EXPECT_FALSE(Image::isEtc1Pkm(pngfile.data(), pngfile.size()));
}

TEST(ImageTest, RawDataMustMatchItsFormatAndSize) {
  // The byte counts follow from the size: 3 * 2 * 4 = 24 for RGBA8888. ETC1 works in 4 by 4 blocks
  // of 8 bytes, so 5x3 rounds up to two blocks, 16 bytes. The refused cases are one byte short, no
  // format, zero width, and a side of 9000 whose byte count does match.
  struct Case {
    PixelFormat format;
    int w, h;
    std::size_t bytes;
    bool ok;
  } cases[] = {
      {PixelFormat::kRGBA8888, 3, 2, 24, true}, {PixelFormat::kRGB888, 3, 2, 18, true},
      {PixelFormat::kRGB565, 3, 2, 12, true},   {PixelFormat::kRGBA4444, 3, 2, 12, true},
      {PixelFormat::kA8, 3, 2, 6, true},        {PixelFormat::kI8, 3, 2, 6, true},
      {PixelFormat::kAI88, 3, 2, 12, true},     {PixelFormat::kETC1, 5, 3, 16, true},
      {PixelFormat::kRGBA8888, 3, 2, 23, false}, {PixelFormat::kNone, 3, 2, 0, false},
      {PixelFormat::kA8, 0, 2, 0, false},       {PixelFormat::kA8, 9000, 1, 9000, false},
  };
  testsupport::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(engine::pixelFormatName(c.format));
    // The extra byte keeps the vector from being empty, so data() can be used even for the cases
    // that pass 0 bytes.
    std::vector<std::uint8_t> bytes(c.bytes + 1, 7);
    Image image;
    EXPECT_EQ(image.initWithRawData(bytes.data(), c.bytes, c.w, c.h, c.format, true), c.ok);
    EXPECT_EQ(image.getWidth(), c.ok ? c.w : 0);
    if (c.ok) {
      EXPECT_TRUE(image.isPremultipliedAlpha());
    }
  }
  EXPECT_TRUE(log.mentions("Image: raw 3x2 RGBA8888 picture needs 24 bytes, got 23"));
}

TEST(ImageTest, AttachedAlphaPictureIsRetainedUntilReplaced) {
  auto* colour = new Image;
  auto* alpha = new Image;
  colour->setAlphaImage(alpha);
  // One reference from new and one held by the colour picture.
  EXPECT_EQ(alpha->getReferenceCount(), 2u);
  colour->setAlphaImage(nullptr);
  EXPECT_EQ(alpha->getReferenceCount(), 1u);
  // Attached again so that the colour picture's own destruction, not a replacement, gives the
  // reference back.
  colour->setAlphaImage(alpha);
  colour->release();  // lets the alpha go with it
  EXPECT_EQ(alpha->getReferenceCount(), 1u);
  alpha->release();
}

// The index i counts pixels, not bytes. The value is copied out because the data is a byte vector,
// and it is read in the machine's byte order.
std::uint16_t pixel16(const Image& image, std::size_t i) {
  std::uint16_t v;
  std::memcpy(&v, &image.getData()[i * 2], 2);
  return v;
}

TEST(ImageTest, ConvertingTo16BitsKeepsTheTopBitsOfEachChannel) {
  const std::uint8_t rgb[] = {0xFF, 0x80, 0x07, 0x12, 0x34, 0x56};
  const std::uint8_t rgba[] = {0xFF, 0x80, 0x07, 0x99, 0x12, 0x34, 0x56, 0x0F};
  Image colour, with_alpha, grey;
  ASSERT_TRUE(colour.initWithRawData(rgb, 6, 2, 1, PixelFormat::kRGB888));
  ASSERT_TRUE(with_alpha.initWithRawData(rgba, 8, 2, 1, PixelFormat::kRGBA8888));
  ASSERT_TRUE(grey.initWithRawData(rgb, 2, 2, 1, PixelFormat::kI8));
  auto* alpha = new Image;  // an RGB888 alpha picture is converted along with its colour
  ASSERT_TRUE(alpha->initWithRawData(rgb, 6, 2, 1, PixelFormat::kRGB888));
  with_alpha.setAlphaImage(alpha);
  // with_alpha holds its own reference, so the picture lives on and is still there to be converted
  // and checked below.
  alpha->release();
  colour.convert16bit();
  with_alpha.convert16bit();
  grey.convert16bit();
  EXPECT_EQ(colour.getPixelFormat(), PixelFormat::kRGB565);
  EXPECT_EQ(colour.getDataLen(), 4u);
  // Red 0xFF >> 3 = 0x1F, green 0x80 >> 2 = 0x20, blue 0x07 >> 3 = 0. Green keeps six bits, the
  // others five.
  EXPECT_EQ(pixel16(colour, 0), (0x1F << 11) | (0x20 << 5) | 0x00);
  EXPECT_EQ(pixel16(colour, 1), (0x02 << 11) | (0x0D << 5) | 0x0A);
  EXPECT_EQ(with_alpha.getPixelFormat(), PixelFormat::kRGBA4444);
  EXPECT_EQ(with_alpha.getDataLen(), 4u);
  // The top four bits of FF, 80, 07, 99 are F, 8, 0, 9; those of 12, 34, 56, 0F are 1, 3, 5, 0.
  EXPECT_EQ(pixel16(with_alpha, 0), 0xF809);
  EXPECT_EQ(pixel16(with_alpha, 1), 0x1350);
  EXPECT_EQ(with_alpha.getAlphaImage()->getPixelFormat(), PixelFormat::kRGB565);
  // A one-byte format has nothing to reduce and stays as it is.
  EXPECT_EQ(grey.getPixelFormat(), PixelFormat::kI8);
  EXPECT_EQ(grey.getDataLen(), 2u);
}

TEST(ImageTest, MergingAlphaFollowsTheFormatsOfBothPictures) {
  // A JPEG colour picture with a JPEG alpha picture: both RGB888, merged into RGBA4444.
  const Bytes px = picturefiles::quadrants(16, 8, kRed, kGreen, kBlue, Rgba{255, 255, 255, 255});
  // The quadrants carry alpha as grey: 255, 0, 128 and 64, so each corner must end with another
  // alpha.
  const Bytes mask = picturefiles::quadrants(16, 8, Rgba{255, 255, 255, 255}, Rgba{0, 0, 0, 255},
                                             Rgba{128, 128, 128, 255}, Rgba{64, 64, 64, 255});
  const Bytes jpg = picturefiles::jpeg(px, 16, 8, 3), jpg_alpha = picturefiles::jpeg(mask, 16, 8, 3);
  Image colour, alpha;
  ASSERT_TRUE(colour.initWithImageData(jpg.data(), jpg.size()));
  ASSERT_TRUE(alpha.initWithImageData(jpg_alpha.data(), jpg_alpha.size()));
  ASSERT_TRUE(colour.mergeAlpha(&alpha));
  EXPECT_EQ(colour.getPixelFormat(), PixelFormat::kRGBA4444);
  EXPECT_EQ(colour.getDataLen(), 16u * 8u * 2u);
  EXPECT_EQ(pixel16(colour, 0), 0xF00F);            // red, opaque
  // Index 15 ends the top row and 7 * 16 starts the last one. Alpha is in the lowest four bits.
  EXPECT_EQ(pixel16(colour, 15) & 0x000F, 0);       // top right: transparent
  EXPECT_EQ(pixel16(colour, 7 * 16) & 0x000F, 8);   // bottom left: 128 >> 4
  EXPECT_EQ(pixel16(colour, 7 * 16 + 15), 0xFFF4);  // white at 64 >> 4

  // One byte per pixel into RGBA8888 and into RGBA4444.
  const std::uint8_t a8[] = {0x10, 0xF0};
  Image alpha8;
  ASSERT_TRUE(alpha8.initWithRawData(a8, 2, 2, 1, PixelFormat::kA8));
  const std::uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8};
  Image full;
  ASSERT_TRUE(full.initWithRawData(rgba, 8, 2, 1, PixelFormat::kRGBA8888));
  ASSERT_TRUE(full.mergeAlpha(&alpha8));
  // The old alpha values 4 and 8 are replaced, not multiplied; the colour bytes stay.
  EXPECT_EQ(full.getData(), (std::vector<std::uint8_t>{1, 2, 3, 0x10, 5, 6, 7, 0xF0}));
  const std::uint8_t half[] = {0x20, 0x11, 0x00, 0x00};
  Image reduced;
  ASSERT_TRUE(reduced.initWithRawData(half, 4, 2, 1, PixelFormat::kRGBA4444));
  ASSERT_TRUE(reduced.mergeAlpha(&alpha8));
  // The bytes 0x20, 0x11 read as 0x1120 on a little-endian machine, and alpha 0x10 >> 4 = 1
  // replaces the last digit. The second pixel gets 0xF0 >> 4 = 15.
  EXPECT_EQ(pixel16(reduced, 0), 0x1121);
  EXPECT_EQ(pixel16(reduced, 1), 0x000F);

  // Pairs that do not go together leave the picture as it was.
  testsupport::LogCapture log;
  Image rgb_alpha;
  ASSERT_TRUE(rgb_alpha.initWithRawData(rgba, 6, 2, 1, PixelFormat::kRGB888));
  EXPECT_FALSE(full.mergeAlpha(&rgb_alpha));  // RGB888 alpha needs an RGB888 picture
  // By now colour is RGBA4444 of 16x8, while alpha8 is 2x1.
  EXPECT_FALSE(colour.mergeAlpha(&alpha8));   // another size
  EXPECT_TRUE(log.contains("Image: alpha picture does not fit the 16x8 picture"));
  // Checked again after the refusals: a merge that gives up must not have written part of the
  // alpha.
  EXPECT_EQ(full.getData(), (std::vector<std::uint8_t>{1, 2, 3, 0x10, 5, 6, 7, 0xF0}));
  EXPECT_EQ(colour.getPixelFormat(), PixelFormat::kRGBA4444);
}

// Damaged files of every type: each fails, logs an "Image:" line and stays empty.
TEST(ImageTest, DamagedPicturesFailWithALogLineAndSizeZero) {
  const int w = 16, h = 8;
  const Bytes px = picturefiles::quadrants(w, h, kRed, kGreen, kBlue, kHalfWhite);
  struct Case {
    const char* name;
    Bytes file;
    const char* line;
  };
  // Takes the file by value, so the valid original can be reused for other cases.
  auto cut = [](Bytes b, std::size_t keep) {
    b.resize(keep);
    return b;
  };
  // Overwrites bytes in place without growing the file, so the offset plus the new bytes must lie
  // inside it.
  auto patch = [](Bytes b, std::size_t at, std::initializer_list<std::uint8_t> v) {
    std::size_t i = at;
    for (std::uint8_t x : v) b[i++] = x;
    return b;
  };
  const Bytes png = picturefiles::png(px, w, h, 4), jpg = picturefiles::jpeg(px, w, h, 3);
  const Bytes webp = picturefiles::webp(px, w, h, true), pkm = picturefiles::pkm(px, w, h);
  const Bytes tga = picturefiles::tga(px, w, h, 32, true, false);
  const Bytes bmp = picturefiles::bmp(px, w, h, 24, false);
  // Each case expects its own message, so a file refused for the wrong reason fails the test. The
  // patched sizes follow each format's byte order: PKM is big-endian, so FF FC is 65532; TGA is
  // little-endian, so 00 10 is 4096; a BMP width of 00 00 00 10 is 0x10000000 = 268435456.
  const Case cases[] = {
      {"empty", {}, "Image: unknown picture format (0 bytes)"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "Image: unknown picture format (5 bytes)"},
      {"png cut", cut(png, png.size() / 2), "Image: bad PNG"},
      {"png signature only", cut(png, 8), "Image: bad PNG"},
      {"jpeg cut", cut(jpg, jpg.size() / 2), "Image: bad JPEG"},
      {"jpeg header only", cut(jpg, 3), "Image: bad JPEG"},
      {"webp cut", cut(webp, webp.size() / 2), "Image: bad WebP"},
      {"pkm cut", cut(pkm, pkm.size() - 1), "Image: PKM of 16x8 cut short"},
      {"pkm zero size", patch(pkm, 8, {0, 0, 0, 0}), "Image: PKM of 0x0 refused"},
      {"pkm huge", patch(pkm, 8, {0xFF, 0xFC, 0xFF, 0xFC, 0, 0, 0, 0}), "Image: PKM of 65532x65532 refused"},
      {"pkm etc2", patch(pkm, 4, {'2', '0'}), "Image: PKM file is not ETC1"},
      {"tga cut", cut(tga, tga.size() - 3), "Image: TGA pixels cut short"},
      {"tga huge", patch(tga, 12, {0xFF, 0xFF, 0xFF, 0xFF}), "Image: TGA of 65535x65535 refused"},
      // A forged size is caught before the picture is allocated.
      {"tga forged size", patch(tga, 12, {0x00, 0x10, 0x00, 0x10}), "bytes for 4096x4096)"},
      {"bmp cut", cut(bmp, bmp.size() - 1), "Image: BMP pixels cut short"},
      {"bmp header cut", cut(bmp, 20), "Image: BMP header cut short"},
      {"bmp zero width", patch(bmp, 18, {0, 0, 0, 0}), "Image: BMP of 0x8 refused"},
      {"bmp huge", patch(bmp, 18, {0, 0, 0, 0x10}), "Image: BMP of 268435456x8 refused"},
      {"bmp rle", patch(bmp, 30, {1}), "Image: BMP compression 1 not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so that a line logged by an earlier one cannot satisfy the
    // check.
    testsupport::LogCapture log;
    Image image;
    EXPECT_FALSE(image.initWithImageData(c.file.data(), c.file.size()));
    EXPECT_EQ(image.getWidth(), 0);
    EXPECT_EQ(image.getHeight(), 0);
    EXPECT_EQ(image.getDataLen(), 0u);
    EXPECT_EQ(image.getPixelFormat(), PixelFormat::kNone);
    EXPECT_TRUE(log.mentions(c.line)) << (log.lines().empty() ? "" : log.lines().back());
  }
  // A failed decode also empties a picture that held one before.
  Image image;
  // The image first holds a valid 16x8 picture; the ten bytes of JPEG that follow must clear it,
  // not leave the old pixels in place.
  ASSERT_TRUE(image.initWithImageData(png.data(), png.size()));
  EXPECT_FALSE(image.initWithImageData(jpg.data(), 10));
  EXPECT_EQ(image.getWidth(), 0);
}

}  // namespace
