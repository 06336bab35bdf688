// TexDecoder with real PNG and JPEG pictures: priority order, 16-bit reduction unless the
// priority keeps quality, JPEG alpha pictures, aborts and corrupt pictures in a request.
#include "csprite/tex_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/renderer/image.h"
#include "tests/engine/renderer/picture_files.h"
#include "tests/support/log_capture.h"

namespace {

using csprite::TexDecoder;
using csprite::TextureDecoderResult;
using picturefiles::Bytes;

// The pixel data is copied, so a test can examine a result after setDecodeData has returned.
struct Seen {
  bool success;
  int width, height;
  engine::PixelFormat format;
  std::vector<std::uint8_t> pixels;
};

// Records each hand-back: its tag, the all-succeeded flag and a copy of every result.
struct Recorder : csprite::DecodeProtocol {
  explicit Recorder(std::vector<int>* order = nullptr, int tag = 0) : order(order), tag(tag) {}
  void setDecodeData(std::vector<TextureDecoderResult>& results, bool all) override {
    ++calls;
    allSucceeded = all;
    // Only the latest hand-back is kept; calls shows whether there was more than one.
    seen.clear();
    for (TextureDecoderResult& r : results) {
      // The image is read whatever r.success says, so a failed result must carry an Image too; the
      // corrupt-picture test passes through here with one.
      auto* img = static_cast<engine::Image*>(r.data);
      seen.push_back({r.success, r.width, r.height, img->getPixelFormat(), img->getData()});
    }
    if (order) order->push_back(tag);
  }
  std::vector<int>* order;
  int tag;
  int calls = 0;
  bool allSucceeded = false;
  std::vector<Seen> seen;
};

class TexDecoderTest : public ::testing::Test {
 protected:
  // The constructor makes the new object the shared instance, which is why the destructor can free
  // it through releaseInstance() without touching the member.
  TexDecoderTest() : decoder(new TexDecoder()) {}
  ~TexDecoderTest() override { TexDecoder::releaseInstance(); }
  // Hands back until `n` protocols were called (or a bound passes).
  void WaitFor(const std::function<bool()>& done) {
    // Finished requests reach their protocols from update(), while the sleep gives the worker time
    // to decode. After 5000 rounds the loop ends without reporting anything, so the tests assert
    // the outcome themselves.
    for (int i = 0; i < 5000 && !done(); ++i) {
      decoder->update(0.016f);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    decoder->update(0.016f);
  }
  TexDecoder* decoder;
};

// Quadrants run top left, top right, bottom left, bottom right: red, green, blue and white, all
// with the same alpha.
Bytes rgbaPng(int w, int h, std::uint8_t alpha) {
  return picturefiles::png(picturefiles::quadrants(w, h, {255, 0, 0, alpha}, {0, 255, 0, alpha},
                                                   {0, 0, 255, alpha}, {255, 255, 255, alpha}),
                           w, h, 4);
}

TEST_F(TexDecoderTest, HighestPriorityFirstThenTheOldestOfEqualPriorities) {
  const Bytes png = rgbaPng(8, 8, 255);
  std::vector<int> order;
  Recorder first(&order, 1), urgent(&order, 2), second(&order, 3);
  // Submitted while the worker is not running, so all three wait in the queue together.
  decoder->DecodeOneTextureAsync("a", png.data(), int(png.size()), nullptr, 0, &first, 4);
  decoder->DecodeOneTextureAsync("b", png.data(), int(png.size()), nullptr, 0, &urgent, 7);
  decoder->DecodeOneTextureAsync("c", png.data(), int(png.size()), nullptr, 0, &second, 4);
  // Starting earlier would let the worker take "a" before "b" had been queued, and the order would
  // depend on timing.
  decoder->Start();
  WaitFor([&] { return order.size() == 3; });
  // Tag 2 has priority 7 and overtakes both others; tags 1 and 3 share priority 4 and keep their
  // order of submission.
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(decoder->getKnownRequestCount(), 0u);
}

TEST_F(TexDecoderTest, PriorityFourReducesToSixteenBitsAndSevenKeepsQuality) {
  decoder->Start();
  // At priority 4 the format follows the picture: one with alpha becomes RGBA4444, a three-channel
  // JPEG RGB565. Priority 7 leaves the same PNG at 32 bits.
  struct Case {
    Bytes bytes;
    std::uint8_t priority;
    engine::PixelFormat format;
  } cases[] = {
      {rgbaPng(8, 4, 128), 4, engine::PixelFormat::kRGBA4444},
      {rgbaPng(8, 4, 128), 7, engine::PixelFormat::kRGBA8888},
      {picturefiles::jpeg(picturefiles::quadrants(8, 8, {200, 0, 0, 255}, {0, 200, 0, 255},
                                                  {0, 0, 200, 255}, {9, 9, 9, 255}),
                          8, 8, 3),
       4, engine::PixelFormat::kRGB565},
  };
  for (const Case& c : cases) {
    Recorder r;
    decoder->DecodeOneTextureAsync("p", c.bytes.data(), int(c.bytes.size()), nullptr, 0, &r,
                                   c.priority);
    WaitFor([&] { return r.calls == 1; });
    // Fatal, because seen is empty until the hand-back and seen[0] is read below.
    ASSERT_EQ(r.calls, 1);
    ASSERT_TRUE(r.allSucceeded);
    EXPECT_EQ(r.seen[0].format, c.format) << int(c.priority);
  }
  // The RGBA4444 value of the top-left red at alpha 128: 0xF008.
  Recorder r;
  const Bytes png = rgbaPng(8, 4, 128);
  decoder->DecodeOneTextureAsync("p", png.data(), int(png.size()), nullptr, 0, &r, 4);
  WaitFor([&] { return r.calls == 1; });
  ASSERT_EQ(r.seen[0].pixels.size(), 8u * 4 * 2);
  // Red 255 gives F, green and blue 0, alpha 128 gives 8. The low byte is stored first, so the
  // bytes are 0x08, 0xF0.
  EXPECT_EQ(r.seen[0].pixels[0] | (r.seen[0].pixels[1] << 8), 0xF008);
}

TEST_F(TexDecoderTest, JpegColourWithJpegAlphaArrivesAsRgba4444WithTheAlphaPicturesFirstChannel) {
  decoder->Start();
  const Bytes colour =
      picturefiles::jpeg(picturefiles::quadrants(8, 8, {255, 255, 255, 255}, {255, 255, 255, 255},
                                                 {255, 255, 255, 255}, {255, 255, 255, 255}),
                         8, 8, 3);
  // Alpha: left half opaque, right half clear (grey levels as an RGB JPEG).
  const Bytes alpha =
      picturefiles::jpeg(picturefiles::quadrants(8, 8, {255, 255, 255, 255}, {0, 0, 0, 255},
                                                 {255, 255, 255, 255}, {0, 0, 0, 255}),
                         8, 8, 3);
  Recorder r;
  decoder->DecodeOneTextureAsync("j", colour.data(), int(colour.size()), alpha.data(),
                                 int(alpha.size()), &r, 4);
  WaitFor([&] { return r.calls == 1; });
  ASSERT_EQ(r.calls, 1);
  ASSERT_TRUE(r.allSucceeded);
  EXPECT_EQ(r.seen[0].format, engine::PixelFormat::kRGBA4444);
  // Two bytes per pixel in rows of 8: pixel (1, 1) starts at byte (8 + 1) * 2 = 18.
  auto px = [&](int x, int y) {
    const std::size_t i = (std::size_t(y) * 8 + x) * 2;
    return r.seen[0].pixels[i] | (r.seen[0].pixels[i + 1] << 8);
  };
  // Alpha is the lowest four bits. (1, 1) lies in the opaque left half and (6, 6) in the clear
  // right half, both away from the edge at x = 4, where JPEG blurs most.
  EXPECT_EQ(px(1, 1) & 0xF, 0xF);
  EXPECT_EQ(px(6, 6) & 0xF, 0x0);
  EXPECT_EQ(px(1, 6) >> 4, 0xFFF) << "colour kept";
}

TEST_F(TexDecoderTest, CorruptSecondPictureFailsOnlyItsResultAndAbortSilencesTheProtocol) {
  const Bytes good = rgbaPng(4, 4, 255);
  Bytes bad = good;
  // The PNG signature and the width end at byte 20, so the data still looks like a PNG and fails
  // only once it is decoded.
  for (std::size_t i = 20; i < bad.size(); ++i) bad[i] ^= 0x33;
  Recorder three, aborted;
  // The three pictures form one request with one hand-back; the index given to each append is its
  // place in the results.
  decoder->BeginMultiDecode(3);
  decoder->AppendMultiDecode(0, "g0", good.data(), int(good.size()), nullptr, 0);
  decoder->AppendMultiDecode(1, "bad", bad.data(), int(bad.size()), nullptr, 0);
  decoder->AppendMultiDecode(2, "g2", good.data(), int(good.size()), nullptr, 0);
  decoder->EndMultiDecode(&three, 4);
  const unsigned id =
      decoder->DecodeOneTextureAsync("x", good.data(), int(good.size()), nullptr, 0, &aborted, 4);
  // Aborted before Start(), so the request is certain to be still in the queue.
  decoder->AbortDecode(id);
  testsupport::LogCapture log;
  decoder->Start();
  // The aborted request calls nobody, so the request count falling to 0 is the only sign that it
  // is gone.
  WaitFor([&] { return three.calls == 1 && decoder->getKnownRequestCount() == 0; });
  ASSERT_EQ(three.calls, 1);
  EXPECT_FALSE(three.allSucceeded);
  // The failed picture keeps its slot, so "g2" is still found at index 2.
  ASSERT_EQ(three.seen.size(), 3u);
  EXPECT_TRUE(three.seen[0].success);
  EXPECT_FALSE(three.seen[1].success);
  EXPECT_TRUE(three.seen[2].success);
  EXPECT_EQ(three.seen[2].width, 4);
  EXPECT_EQ(aborted.calls, 0);
  EXPECT_EQ(decoder->getKnownRequestCount(), 0u) << "aborted requests are deleted at hand-back";
  EXPECT_TRUE(log.mentions("Image:"));
}

TEST_F(TexDecoderTest, StopDropsQueuedRequestsWithoutCallingThem) {
  const Bytes png = rgbaPng(4, 4, 255);
  Recorder r;
  decoder->DecodeOneTextureAsync("q", png.data(), int(png.size()), nullptr, 0, &r, 4);
  decoder->Stop();
  EXPECT_EQ(decoder->getKnownRequestCount(), 0u);
  // An update after Stop() would deliver anything still waiting for hand-back.
  decoder->update(0.016f);
  EXPECT_EQ(r.calls, 0);
  testsupport::LogCapture log;
  new TexDecoder();  // replaces the shared one, with the line
  EXPECT_TRUE(log.contains("TexDecoder:Attempted to allocate a second instance of a singleton."));
  // This frees the second object, now the shared one. The first can no longer be reached that way
  // and is released directly; the fixture then gets a fresh decoder for its destructor to free.
  TexDecoder::releaseInstance();
  decoder->release();
  decoder = new TexDecoder();
}

}  // namespace
