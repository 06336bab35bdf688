// Bounded fuzzing of the csprite reader: mutated and cut copies of a file with every section
// either fail the check or yield records that all lie inside the bytes; a share of them is
// also presented through the registry (textures and animations built from whatever passed).
#include "csprite/csprite_file.h"

#include <gtest/gtest.h>

#include <random>

#include "csprite/res_csprite.h"
#include "engine/base/data.h"
#include "tests/csprite/csprite_test_support.h"

namespace {

using csprite::CspriteFile;
using cspritetest::Bytes;

Bytes RichFile() {
  csprite::CspriteWriter w = cspritetest::FourCellFile();
  w.sprites[0].hasMirrored = true;
  w.sprites[0].mirroredName = "walk_m";
  csprite::CspriteWriter::Sprite b;
  b.name = "button";
  b.frames.push_back(cspritetest::FrameAt(0, 0, 4, 4, 16, 4, 130));
  w.sprites.push_back(b);
  w.aliases.push_back({"run", "walk"});
  w.slices.push_back(
      {"button", 3, true, {{0, 0, 1, 1}, {1, 1, 2, 2}, {0, 0, 4, 4}, {1, 1, 1, 1}, {2, 2, 1, 1}}});
  w.slices.push_back({"walk", 1, false, {{0, 0, 1, 1}}});
  return w.write();
}

// Every view the reader hands out lies inside [p, p + n).
void ExpectInside(const CspriteFile& f, const std::uint8_t* p, std::size_t n) {
  const std::uint8_t* end = p + n;
  auto inside = [&](const std::uint8_t* q, std::uint64_t len) {
    return q >= p && q <= end && len <= std::uint64_t(end - q);
  };
  for (std::size_t i = 0; i < f.spriteCount(); ++i) {
    const auto s = f.sprite(i);
    ASSERT_TRUE(inside(s.frames, std::uint64_t(s.frameCount) * CspriteFile::kFrameRecordSize));
    for (std::size_t k = 0; k < s.frameCount; ++k)
      ASSERT_LT(CspriteFile::frame(s, k).imageIndex, f.imageCount());
  }
  for (std::size_t i = 0; i < f.imageCount(); ++i) {
    const auto img = f.image(i);
    ASSERT_TRUE(inside(img.colour, img.colourLength));
    if (img.alpha) {
      ASSERT_TRUE(inside(img.alpha, img.alphaLength));
    }
  }
  for (std::size_t i = 0; i < f.aliasCount(); ++i) {
    const auto a = f.alias(i);
    ASSERT_TRUE(inside(reinterpret_cast<const std::uint8_t*>(a.alias.data()), 128));
  }
  for (const auto& s : f.slices())
    ASSERT_TRUE(inside(s.rects, std::uint64_t(s.rectCount) * CspriteFile::kSliceRectSize));
}

TEST(CspriteFileFuzz, MutatedAndCutFilesStayInsideTheirBytes) {
  const Bytes good = RichFile();
  std::mt19937 rng(20261224);
  int passed = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes b = good;
    const int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0:
          b[at] = std::uint8_t(rng());
          break;
        case 1:
          b[at] ^= std::uint8_t(1u << (rng() % 8));
          break;
        case 2:
          b[at] = (rng() % 2) ? 0xFF : 0x00;
          break;
        case 3:
          b.resize(at + 1);
          break;
      }
      if (b.empty()) break;
    }
    // An exact-size block, so any read past it would leave the allocation.
    std::vector<std::uint8_t> exact(b.begin(), b.end());
    CspriteFile f;
    if (f.parse(exact.data(), exact.size()) == CspriteFile::Status::kOk) {
      ++passed;
      ExpectInside(f, exact.data(), exact.size());
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(passed, 100) << "mutations that keep the file readable are read";
}

TEST(CspriteFileFuzz, MutatedFilesPresentOrFailCleanly) {
  cspritetest::Fixture fx;
  if (!fx.ok()) GTEST_SKIP() << "no GL context";
  const Bytes good = RichFile();
  // Only the tables are mutated: the picture bytes stay, so most files reach building.
  const std::size_t tables_end = CspriteFile::u32(&good[121]);
  std::mt19937 rng(7);
  int ready = 0;
  for (int round = 0; round < 150; ++round) {
    Bytes b = good;
    for (int e = 0; e < 3; ++e) b[72 + rng() % (tables_end - 72)] = std::uint8_t(rng());
    engine::Data data(b.data(), b.size());
    cspritetest::Target t;
    resource::ResObj* obj = nullptr;
    const std::string name = "fuzz/f" + std::to_string(round) + ".csprite";
    fx.registry->AsyncPresent(&data, name.c_str(), resource::ResObj::Listner{&t, nullptr}, &obj);
    ASSERT_TRUE(fx.Pump([&] { return !t.calls.empty(); })) << round;
    ASSERT_TRUE(t.calls[0] == csprite::ResCsprite::kReady ||
                t.calls[0] == csprite::ResCsprite::kFailed);
    if (t.calls[0] == csprite::ResCsprite::kReady) ++ready;
    fx.registry->Remove(name.c_str());
  }
  EXPECT_GT(ready, 10);
}

}  // namespace
