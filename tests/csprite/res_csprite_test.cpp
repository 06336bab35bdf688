// ResCsprite and its registry over real files: csprite files written by the library's writer
// with real PNG pictures, read by the resource service, decoded by the texture decoder and
// turned into GL textures of a headless context.
#include "csprite/res_csprite.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/animation.h"
#include "engine/scene/animation_frame.h"
#include "tests/csprite/csprite_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using csprite::CspriteWriter;
using csprite::ResCsprite;
using cspritetest::Bytes;
using cspritetest::FrameAt;
using cspritetest::Target;

// Writes csprite files and pictures to the asset directory, loads them through the registry and
// checks the states, animations, frames and textures that come out. LoadFile serves the
// well-formed csprite cases; the others patch bytes or call AsyncLoad themselves where they must
// look at the resource before it has an outcome. Resources from Load carry a reference that the
// test releases. The byte positions used in the patches follow the layout the writer produces, so
// a change of the format has to be carried into them.
class ResCspriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fx.ok()) GTEST_SKIP() << "no GL context";
  }
  // Load waits only until the target has recorded a call. As target is shared by the whole test, a
  // second load has to clear its calls first or use another Target, or it returns after one frame
  // with the resource possibly still loading.
  ResCsprite* LoadFile(const std::string& name, const CspriteWriter& w) {
    fx.Write(name, w.write());
    return fx.Load(name, &target);
  }
  // Gives null both for an unknown animation and for one without frames. The frame belongs to the
  // resource, so use it before the resource is released.
  const engine::SpriteFrame* FirstFrame(ResCsprite* res, const char* anim) {
    engine::Animation* a = res->GetAnimationByName(anim);
    return a && !a->getFrames().empty() ? a->getFrames()[0]->getSpriteFrame() : nullptr;
  }
  cspritetest::Fixture fx;
  Target target;
};

TEST_F(ResCspriteTest, FileBuildsAnimationsMirroredTwinsAliasesSortPointAndSlices) {
  CspriteWriter w = cspritetest::FourCellFile();
  w.sprites[0].hasMirrored = true;
  // One record with a mirrored name yields two animations, walk and walk_m.
  w.sprites[0].mirroredName = "walk_m";
  w.sprites[0].sortX = -3;
  w.sprites[0].sortY = 7;
  w.sprites[0].frames[1].flags = 3;  // rotated, untrimmed size valid
  // 6 x 5 differs from the 4 x 4 cell, so the test can tell the untrimmed size from the trimmed
  // one; frame 2 lacks the flag and must report 4 x 4.
  w.sprites[0].frames[1].untrimmedWidth = 6;
  w.sprites[0].frames[1].untrimmedHeight = 5;
  w.sprites[0].frames[1].offsetX = 1.5f;
  CspriteWriter::Sprite button;
  // Written with a capital while the slice record and the lookups say "button", so both must fold
  // case.
  button.name = "Button";
  button.frames.push_back(FrameAt(12, 0, 4, 4, 16, 4));
  w.sprites.push_back(button);
  w.aliases.push_back({"run", "walk"});
  w.aliases.push_back({"nothing", "missing"});
  // Placed before the good record on purpose: its one rectangle must be stepped over for the nine
  // of the next record to be read from the right place.
  w.slices.push_back({"missing", 3, true, {{9, 9, 9, 9}}});  // skipped whole
  CspriteWriter::Slice nine{"button", 3, true, {}};
  for (std::uint32_t i = 0; i < 9; ++i) nine.rects.push_back({i, i + 1, 2, 3});
  w.slices.push_back(nine);

  // Has to exist before the load, since the message about the skipped slice record is logged while
  // the file is being built.
  testsupport::LogCapture log;
  ResCsprite* res = LoadFile("sprite/hero.csprite", w);
  ASSERT_NE(res, nullptr);
  ASSERT_EQ(res->GetState(), ResCsprite::kReady);
  EXPECT_EQ(target.calls, (std::vector<int>{ResCsprite::kReady}));
  EXPECT_EQ(res->GetResourceType(), ResCsprite::kTypeCsprite);
  EXPECT_EQ(res->GetData().size(), 0u) << "the read bytes are freed once the textures exist";
  ASSERT_EQ(res->GetTextures().size(), 1u);
  engine::Texture2D* tex = res->GetFirstTexture2D();
  EXPECT_EQ(tex->getPixelsWide(), 16);
  EXPECT_EQ(res->GetAnimationCount(), 4u);  // walk, walk_m, button, run

  engine::Animation* walk = res->GetAnimationByName("WALK");
  ASSERT_NE(walk, nullptr);
  ASSERT_EQ(walk->getFrames().size(), 4u);
  EXPECT_FLOAT_EQ(walk->getDelayPerUnit(), 0.1f);
  EXPECT_EQ(walk->getLoops(), 2u);
  EXPECT_FALSE(walk->isCustomTime());
  const engine::SpriteFrame* f1 = walk->getFrames()[1]->getSpriteFrame();
  // The file stores u as 4 / 16 = 0.25; times the texture width of 16 this gives x = 4 again.
  EXPECT_EQ(f1->getRect(), engine::Rect(4, 0, 4, 4));
  EXPECT_TRUE(f1->isRotated());
  EXPECT_EQ(f1->getOriginalSize(), engine::Size(6, 5));
  EXPECT_FLOAT_EQ(f1->getOffset().x, 1.5f);
  EXPECT_EQ(walk->getFrames()[2]->getSpriteFrame()->getOriginalSize(), engine::Size(4, 4));
  // Mirroring is set on the twin's own frames, so walk stays unmirrored although both use one
  // texture.
  EXPECT_FALSE(f1->isMirrored());

  engine::Animation* twin = res->GetAnimationByName("walk_m");
  ASSERT_NE(twin, nullptr);
  ASSERT_NE(twin, walk);
  EXPECT_TRUE(twin->getFrames()[0]->getSpriteFrame()->isMirrored());
  EXPECT_EQ(twin->getFrames()[0]->getSpriteFrame()->getTexture(), tex) << "twins share textures";
  // An alias leads to the same Animation object, not to a copy.
  EXPECT_EQ(res->GetAnimationByName("run"), walk);
  EXPECT_EQ(res->GetAnimationByName("nothing"), nullptr);
  // The (-3, 7) of walk is gone because the Button record, which sets no sort point, was built
  // after it.
  EXPECT_EQ(res->GetSortPoint(), engine::Vec2(0, 0)) << "the last sprite record built wins";

  const engine::SpriteFrame* b = FirstFrame(res, "button");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getSliceMode(), 3);
  EXPECT_TRUE(b->isSliceStretch());
  ASSERT_EQ(b->getSliceRects().size(), 9u);
  EXPECT_EQ(b->getSliceRects()[4], engine::Rect(4, 5, 2, 3));
  EXPECT_TRUE(log.mentions("slice record names no animation [missing]"));
  EXPECT_TRUE(FirstFrame(res, "walk")->getSliceRects().empty());
  res->release();
}

TEST_F(ResCspriteTest, CustomTimingSwitchesOnBeyondTenMillisecondsOfDifference) {
  // Delays are in milliseconds and units are the expected multiples of the 100 ms delay, so 89
  // gives 0.89. Without custom timing each frame counts as one unit, and the 90 ms frame plays
  // like the 100 ms one. The limit is not the same in both directions: a frame 10 ms shorter than
  // the first still passes as uniform and 11 ms shorter does not, but 1 ms longer is already
  // enough to switch.
  struct Case {
    std::vector<std::uint32_t> delays;
    bool custom;
    std::vector<float> units;
  } cases[] = {
      {{100, 100, 95}, false, {1, 1, 1}},
      {{100, 90}, false, {1, 1}},
      {{100, 89}, true, {1.0f, 0.89f}},
      {{100, 101}, true, {1.0f, 1.01f}},
  };
  int n = 0;
  for (const Case& c : cases) {
    CspriteWriter w = cspritetest::FourCellFile();
    w.sprites[0].frames.clear();
    for (std::uint32_t d : c.delays) w.sprites[0].frames.push_back(FrameAt(0, 0, 4, 4, 16, 4, d));
    // Without this the load would end on the call left by the previous case.
    target.calls.clear();
    // Each case needs its own name: a released resource stays cached, and the same name would
    // bring back the earlier case's animation.
    ResCsprite* res = LoadFile("sprite/t" + std::to_string(n++) + ".csprite", w);
    ASSERT_EQ(res->GetState(), ResCsprite::kReady);
    engine::Animation* a = res->GetAnimationByName("walk");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->isCustomTime(), c.custom) << c.delays.back();
    for (std::size_t i = 0; i < c.units.size(); ++i)
      EXPECT_FLOAT_EQ(a->getFrames()[i]->getDelayUnits(), c.units[i]) << c.delays.back();
    res->release();
  }
}

TEST_F(ResCspriteTest, NamesFoldCaseTheLaterRecordWinsAndAnAliasReplacesAnAnimation) {
  CspriteWriter w = cspritetest::FourCellFile();
  CspriteWriter::Sprite upper = w.sprites[0];
  upper.name = "WALK";
  // Two frames instead of four show which of the two records was kept.
  upper.frames.resize(2);
  w.sprites.push_back(upper);
  CspriteWriter::Sprite idle;
  idle.name = "idle";
  idle.frames.push_back(FrameAt(0, 0, 4, 4, 16, 4));
  w.sprites.push_back(idle);
  // Names an animation that has its own record. The alias takes its place, which leaves two names,
  // walk and idle, for one animation.
  w.aliases.push_back({"idle", "walk"});
  ResCsprite* res = LoadFile("sprite/case.csprite", w);
  ASSERT_EQ(res->GetState(), ResCsprite::kReady);
  EXPECT_EQ(res->GetAnimationCount(), 2u);
  ASSERT_NE(res->GetAnimationByName("walk"), nullptr);
  EXPECT_EQ(res->GetAnimationByName("walk")->getFrames().size(), 2u);
  EXPECT_EQ(res->GetAnimationByName("idle"), res->GetAnimationByName("walk"));
  res->release();
}

TEST_F(ResCspriteTest, SliceSectionNeedsItsFlagAndGuard) {
  CspriteWriter w = cspritetest::FourCellFile();
  w.sprites[0].frames.resize(1);
  w.slices.push_back({"walk", 1, false, {{0, 0, 1, 1}, {1, 0, 2, 4}}});
  Bytes bytes = w.write();
  // Clears the guard only and leaves the slice record in the file. The file must still load, with
  // the slices ignored.
  std::memset(&bytes[137], 0, 4);  // sliceGuard 0
  fx.Write("sprite/guard.csprite", bytes);
  ResCsprite* res = fx.Load("sprite/guard.csprite", &target);
  ASSERT_EQ(res->GetState(), ResCsprite::kReady);
  EXPECT_EQ(FirstFrame(res, "walk")->getSliceMode(), 0);
  EXPECT_TRUE(FirstFrame(res, "walk")->getSliceRects().empty());
  res->release();
}

TEST_F(ResCspriteTest, SinglePictureIsOneAnimationMainAndTheExtensionIsCaseSensitive) {
  fx.Write("ui/icon.png", cspritetest::SolidPng(8, 6, {10, 20, 30, 255}));
  fx.Write("ui/shout.PNG", cspritetest::SolidPng(8, 6, {10, 20, 30, 255}));
  ResCsprite* res = fx.Load("ui/icon.png", &target);
  ASSERT_EQ(res->GetState(), ResCsprite::kReady);
  EXPECT_EQ(res->GetResourceType(), ResCsprite::kTypePicture);
  engine::Animation* main = res->GetAnimationByName("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(res->GetFirstAnimation(), main);
  EXPECT_FLOAT_EQ(main->getDelayPerUnit(), 1.0f);
  EXPECT_EQ(main->getFrames()[0]->getSpriteFrame()->getRect(), engine::Rect(0, 0, 8, 6));
  res->release();

  // A fresh target, because target already holds the call for icon.png.
  Target upper;
  ResCsprite* caps = fx.Load("ui/shout.PNG", &upper);
  // Both files hold the same PNG bytes, so the type comes from the name alone.
  EXPECT_EQ(caps->GetResourceType(), ResCsprite::kTypeUnknown);
  EXPECT_EQ(upper.calls, (std::vector<int>{ResCsprite::kFailed}));
  caps->release();

  // Expected types: 1 for a csprite file, 2 for a picture, 0 for neither. Only the last extension
  // counts, and a dot in a directory name is not one.
  struct {
    const char* name;
    int type;
  } types[] = {{"a.csprite", 1}, {"a.jpeg", 2},        {"a.tga", 2}, {"a.webp", 2},
               {"a.Png", 0},     {"a.csprite.bak", 0}, {"noext", 0}, {"dir.png/file", 0}};
  for (const auto& t : types) EXPECT_EQ(ResCsprite::ResourceTypeOf(t.name), t.type) << t.name;
}

TEST_F(ResCspriteTest, NothingIsReadyBeforeTheResourceIs) {
  fx.Write("sprite/slow.csprite", cspritetest::FourCellFile().write());
  resource::ResObj* obj = nullptr;
  // Calls the registry directly because Load would pump frames. The checks below rely on the state
  // staying at kReading until the first frame.
  fx.registry->AsyncLoad("sprite/slow.csprite", resource::ResObj::Listner{&target, nullptr}, &obj);
  auto* res = static_cast<ResCsprite*>(obj);
  res->retain();
  EXPECT_EQ(res->GetState(), ResCsprite::kReading);
  EXPECT_EQ(res->GetAnimationByName("walk"), nullptr);
  EXPECT_EQ(res->GetFirstAnimation(), nullptr);
  EXPECT_EQ(res->GetFirstTexture2D(), nullptr);
  ASSERT_TRUE(fx.Pump([&] { return !target.calls.empty(); }));
  EXPECT_NE(res->GetAnimationByName("walk"), nullptr);
  res->release();
}

// Damaged and foreign files: each fails the resource (state 5) with its log line, the
// listener still hears of it, and nothing outside the bytes is read.
TEST_F(ResCspriteTest, BadFilesFailTheResourceWithTheirLogLine) {
  const Bytes good = cspritetest::FourCellFile().write();
  // Returns a copy of the good file with four bytes replaced, lowest byte first, so every case has
  // a single fault.
  auto patch32 = [&](std::size_t at, std::uint32_t v) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
    return b;
  };
  const std::uint32_t sprite_table = csprite::CspriteFile::u32(&good[81]);
  const std::uint32_t image_table = csprite::CspriteFile::u32(&good[113]);
  Bytes bad_magic = good;
  bad_magic[0] = 'X';
  Bytes bad_index = good;
  const std::uint32_t frame_table = csprite::CspriteFile::u32(&good[89]);
  // Frame records are 47 bytes long and the picture index is at byte 45, so this is the index of
  // the third frame. Index 1 is the first invalid one in a file with one picture.
  bad_index[frame_table + 2 * 47 + 45] = 1;  // picture 1 of 1
  Bytes many_frames = good;
  // Sets the frame count of walk to 255. At 47 bytes a record that asks for 11,985 bytes.
  many_frames[sprite_table + 155] = 255;
  Bytes bad_picture = good;
  const std::uint32_t image_data = csprite::CspriteFile::u32(&good[121]);
  // Keeps the 8-byte PNG signature and damages the 32 bytes after it, which include the header
  // chunk. The csprite structure stays valid, so the failure comes from decoding.
  for (std::size_t i = image_data + 8; i < image_data + 40; ++i) bad_picture[i] ^= 0x5A;
  // FourCellFile writes no slices, so the section is switched on by hand. The flag at 72 and the
  // guard at 137 must both be set, or the reader would not get as far as the bad offset at 133.
  Bytes slices_past = cspritetest::FourCellFile().write();
  slices_past[72] |= 1;
  slices_past[129] = 1;
  slices_past[137] = 1;
  std::memset(&slices_past[133], 0xFF, 3);

  struct Case {
    const char* what;
    Bytes bytes;
    const char* log;
  } cases[] = {
      {"wrong magic", bad_magic, "Csprite Fmt Error![sprite/bad.csprite]"},
      {"cut header", Bytes(good.begin(), good.begin() + 100), "header cut"},
      {"cut picture", Bytes(good.begin(), good.end() - 10), "picture 0 past the end"},
      {"sprite table past the end", patch32(81, 0xFFFFFFF0u), "sprite table past the end"},
      {"frames past the end", patch32(sprite_table + 156, 0x7FFFFFFFu), "frames of sprite 0"},
      {"frame count past the end", many_frames, "frames of sprite 0"},
      {"image index", bad_index, "names picture 1 of 1"},
      {"image table past the end", patch32(113, std::uint32_t(good.size() - 5)), "image table"},
      {"picture offset past the end", patch32(image_table + 3, 0xFFFFFFFFu), "picture 0 past"},
      {"no pictures",
       [&] {
         Bytes b = good;
         b[79] = 0;
         return b;
       }(),
       "no pictures"},
      {"alias table past the end",
       [&] {
         Bytes b = good;
         // The file has no aliases, so a count of 200 reaches past its end.
         b[75] = 200;
         return b;
       }(),
       "alias table"},
      {"slices past the end", slices_past, "slice record 0 past the end"},
      {"picture that does not decode", bad_picture,
       "Csprite decode is not all suc! name is [sprite/bad.csprite]"},
      {"empty file", Bytes(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one file name; without this the load would find the failed resource of the
    // previous case.
    fx.registry->DestroyAll();
    fx.Write("sprite/bad.csprite", c.bytes);
    testsupport::LogCapture log;
    Target t;
    ResCsprite* res = fx.Load("sprite/bad.csprite", &t);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->GetState(), ResCsprite::kFailed);
    EXPECT_EQ(t.calls, (std::vector<int>{ResCsprite::kFailed}));
    // A failure leaves nothing half built, even when the tables were good and only the picture was
    // not.
    EXPECT_EQ(res->GetAnimationCount(), 0u);
    EXPECT_TRUE(res->GetTextures().empty());
    // For the empty file only the failure is checked, not a message.
    if (c.log) {
      EXPECT_TRUE(log.mentions(c.log)) << c.log;
    }
    res->release();
  }
}

TEST_F(ResCspriteTest, RawEtcFileBecomesTexturesWithoutTheDecoder) {
  using picturefiles::Rgba;
  const Bytes rgba = picturefiles::quadrants(8, 8, {200, 0, 0, 255}, {0, 200, 0, 255},
                                             {0, 0, 200, 255}, {200, 200, 200, 255});
  CspriteWriter w;
  w.flags = 4;  // combined alpha for ETC1 without an alpha picture
  CspriteWriter::Image with_alpha;
  with_alpha.colour = picturefiles::pkm(rgba, 8, 8);
  with_alpha.hasAlpha = true;
  with_alpha.alpha = picturefiles::pkm(rgba, 8, 8);
  CspriteWriter::Image plain;
  // The second picture is twice as high, and its frame covers just the first 8 of its 16 rows. It
  // has no alpha picture, so with flag 4 its texture must come out as kCombined, while the first
  // gets kSeparate.
  const Bytes tall = picturefiles::quadrants(8, 16, {200, 0, 0, 255}, {0, 200, 0, 255},
                                             {0, 0, 200, 255}, {200, 200, 200, 255});
  plain.colour = picturefiles::pkm(tall, 8, 16);
  w.images = {with_alpha, plain};
  CspriteWriter::Sprite s;
  s.name = "a";
  s.frames = {FrameAt(0, 0, 8, 8, 8, 8, 100, 0), FrameAt(0, 0, 8, 8, 8, 16, 100, 1)};
  w.sprites.push_back(s);
  fx.Write("sprite/etc.csprite", w.write());
  resource::ResObj* obj = nullptr;
  fx.registry->AsyncLoad("sprite/etc.csprite", resource::ResObj::Listner{&target, nullptr}, &obj);
  ASSERT_TRUE(fx.Pump([&] { return !target.calls.empty(); }));
  // The test takes no reference of its own and so releases nothing.
  auto* res = static_cast<ResCsprite*>(obj);
  ASSERT_EQ(res->GetState(), ResCsprite::kReady);
  EXPECT_TRUE(res->IsRawEtc());
  EXPECT_EQ(fx.decoder->getKnownRequestCount(), 0u);
  ASSERT_EQ(res->GetTextures().size(), 2u);
  EXPECT_EQ(res->GetTextures()[0]->getAlphaMode(), engine::Texture2D::AlphaMode::kSeparate);
  EXPECT_EQ(res->GetTextures()[1]->getAlphaMode(), engine::Texture2D::AlphaMode::kCombined);
}

// A resource destroyed while its pictures are being decoded must not be handed them later.
TEST_F(ResCspriteTest, DestroyedWhilePresentingCancelsTheDecode) {
  fx.Write("sprite/gone.csprite", cspritetest::FourCellFile().write());
  fx.decoder->Stop();  // the request waits in the queue
  resource::ResObj* obj = nullptr;
  fx.registry->AsyncLoad("sprite/gone.csprite", resource::ResObj::Listner{&target, nullptr}, &obj);
  // The file is read and the decode requested, but with the decoder stopped the resource cannot
  // get beyond this state.
  ASSERT_TRUE(fx.Pump([&] { return obj->GetState() == ResCsprite::kPresenting; }));
  EXPECT_NE(static_cast<ResCsprite*>(obj)->GetDecodeRequestId(), 0u);
  EXPECT_EQ(fx.decoder->getKnownRequestCount(), 1u);
  // No reference was retained, so obj must not be used after this line.
  fx.registry->Remove("sprite/gone.csprite");
  fx.decoder->Start();
  // The restarted decoder must still clear the cancelled request from its records.
  ASSERT_TRUE(fx.Pump([&] { return fx.decoder->getKnownRequestCount() == 0; }));
  EXPECT_TRUE(target.calls.empty());
}

}  // namespace
