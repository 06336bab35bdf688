// Bounded fuzzing of every picture decoder: valid files of each type are mutated (bit flips,
// extreme header values, cuts, repeated slices) and random bytes are given each type's
// signature. Every input must either decode to a consistent picture or fail with size 0; a
// crash, a hang or a sanitizer report is the fault this looks for. Runs for about two seconds
// with a fixed seed, so a failure repeats.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/renderer/image.h"
#include "tests/engine/renderer/picture_files.h"

namespace {

using engine::Image;
using picturefiles::Bytes;

// Every failure logs a line to standard output; thousands of them would only slow the run.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
  }

 private:
  int saved_ = -1;
};

std::vector<Bytes> seeds() {
  const picturefiles::Rgba a{255, 0, 0, 255}, b{0, 255, 0, 128}, c{0, 0, 255, 255}, d{9, 9, 9, 0};
  const Bytes px = picturefiles::quadrants(16, 8, a, b, c, d);
  return {picturefiles::png(px, 16, 8, 4),        picturefiles::png(px, 16, 8, 1),
          picturefiles::jpeg(px, 16, 8, 3),       picturefiles::jpeg(px, 16, 8, 1),
          picturefiles::webp(px, 16, 8, true),    picturefiles::webp(px, 16, 8, false),
          picturefiles::pkm(px, 16, 8),           picturefiles::tga(px, 16, 8, 32, true, false),
          picturefiles::tga(px, 16, 8, 16, false, true), picturefiles::tga(px, 16, 8, 8, true, true),
          picturefiles::bmp(px, 16, 8, 24, false), picturefiles::bmp(px, 16, 8, 32, true),
          picturefiles::bmp(px, 16, 8, 8, false)};
}

void mutate(Bytes& f, std::mt19937& rng) {
  auto pick = [&](std::size_t n) { return n ? std::size_t(rng() % n) : 0; };
  const int steps = 1 + int(rng() % 4);
  for (int s = 0; s < steps && !f.empty(); ++s) {
    switch (rng() % 6) {
      case 0: f[pick(f.size())] ^= std::uint8_t(1u << (rng() % 8)); break;
      case 1: {
        static const std::uint8_t kValues[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};
        f[pick(f.size())] = kValues[rng() % 6];
        break;
      }
      case 2: f.resize(pick(f.size())); break;
      case 3: {  // an extreme 16- or 32-bit value in the header area
        const std::size_t at = pick(std::min<std::size_t>(f.size(), 64));
        const int width = (rng() % 2) ? 2 : 4;
        for (int i = 0; i < width && at + i < f.size(); ++i) f[at + i] = (rng() % 2) ? 0xFF : 0x00;
        break;
      }
      case 4: {  // a slice repeated in place
        const std::size_t from = pick(f.size()), len = 1 + pick(std::min<std::size_t>(64, f.size() - from));
        Bytes slice(f.begin() + long(from), f.begin() + long(from + len));
        f.insert(f.begin() + long(pick(f.size())), slice.begin(), slice.end());
        break;
      }
      default: f[pick(f.size())] = std::uint8_t(rng()); break;
    }
  }
}

void checkOutcome(const Bytes& f, std::size_t round) {
  Image image;
  const bool ok = image.initWithImageData(f.data(), f.size());
  if (ok) {
    ASSERT_GT(image.getWidth(), 0) << "round " << round;
    ASSERT_GT(image.getHeight(), 0) << "round " << round;
    ASSERT_LE(image.getWidth(), Image::kMaxSide);
    ASSERT_LE(image.getHeight(), Image::kMaxSide);
    ASSERT_EQ(image.getDataLen(),
              engine::pixelFormatDataSize(image.getPixelFormat(), image.getWidth(), image.getHeight()))
        << "round " << round;
    if (image.isCompressed()) {
      ASSERT_EQ(image.decodeEtc1ToRgb888().size(),
                std::size_t(image.getWidth()) * image.getHeight() * 3);
    }
  } else {
    ASSERT_EQ(image.getWidth(), 0) << "round " << round;
    ASSERT_EQ(image.getHeight(), 0) << "round " << round;
    ASSERT_EQ(image.getDataLen(), 0u) << "round " << round;
  }
}

TEST(ImageFuzzTest, MutatedAndRandomPicturesNeverBreakTheDecoders) {
  const std::vector<Bytes> files = seeds();
  for (const Bytes& f : files) ASSERT_FALSE(f.empty());
  std::mt19937 rng(20261224);
  static const Bytes kSignatures[] = {
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, {0xFF, 0xD8, 0xFF},
      {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, {'P', 'K', 'M', ' ', '1', '0', 0, 0},
      {'B', 'M'}, {0, 0, 2, 0, 0, 0, 0, 0}};
  QuietStdout quiet;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::size_t round = 0, decoded = 0;
  while (round < 200000 && (round < files.size() * 20 || std::chrono::steady_clock::now() < deadline)) {
    Bytes f;
    if (round % 8 == 7) {  // random bytes behind a signature
      f = kSignatures[rng() % 6];
      const std::size_t n = rng() % 300;
      for (std::size_t i = 0; i < n; ++i) f.push_back(std::uint8_t(rng()));
    } else {
      f = files[round % files.size()];
      mutate(f, rng);
    }
    checkOutcome(f, round);
    if (::testing::Test::HasFatalFailure()) return;
    Image probe;
    decoded += probe.initWithImageData(f.data(), f.size()) ? 1 : 0;
    ++round;
  }
  RecordProperty("rounds", int(round));
  RecordProperty("decoded", int(decoded));
  EXPECT_GE(round, files.size() * 20);
}

}  // namespace
