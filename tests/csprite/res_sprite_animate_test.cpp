// ResSpriteAnimate stepping by hand on a sprite, over real csprite files: uniform and custom
// timing, speed-up, the three loop types, the end callback, forced frames, late arrival and
// the wildcard name.
#include "csprite/res_sprite_animate.h"

#include <gtest/gtest.h>

#include "engine/renderer/sprite_frame.h"
#include "engine/scene/animation.h"
#include "engine/scene/animation_frame.h"
#include "engine/scene/sprite.h"
#include "engine/script/script_engine.h"
#include "tests/csprite/csprite_test_support.h"

namespace {

using csprite::CspriteWriter;
using csprite::ResSpriteAnimate;
using cspritetest::FrameAt;

class ResSpriteAnimateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fx.ok()) GTEST_SKIP() << "no GL context";
    sprite = engine::Sprite::create();
    sprite->retain();
  }
  void TearDown() override {
    for (ResSpriteAnimate* a : actions) {
      a->stop();
      a->release();
    }
    if (sprite) sprite->release();
  }
  // "sprite/a<n>.csprite" with "walk" of the given frame delays and loop type (base 100 ms).
  std::string Write(std::vector<std::uint32_t> delays, int loop_type = 0) {
    CspriteWriter w = cspritetest::FourCellFile();
    w.sprites[0].loopType = std::uint8_t(loop_type);
    w.sprites[0].frames.clear();
    for (std::size_t i = 0; i < delays.size(); ++i)
      w.sprites[0].frames.push_back(FrameAt(int(i % 4) * 4, 0, 4, 4, 16, 4, delays[i]));
    CspriteWriter::Sprite other;
    other.name = "other";
    other.frames = {FrameAt(12, 0, 4, 4, 16, 4), FrameAt(8, 0, 4, 4, 16, 4)};
    w.sprites.push_back(other);
    const std::string name = "sprite/a" + std::to_string(files++) + ".csprite";
    fx.Write(name, w.write());
    return name;
  }
  // An action on the sprite whose resource has arrived.
  ResSpriteAnimate* Start(const std::string& file, const char* anim = "walk", float ratio = 1.0f) {
    ResSpriteAnimate* a = ResSpriteAnimate::create(file.c_str(), anim);
    a->retain();
    actions.push_back(a);
    a->setSpeedUpRatio(ratio);
    a->startWithTarget(sprite);
    EXPECT_TRUE(fx.Pump([&] { return !a->isWaiting(); }));
    return a;
  }
  // The frame the sprite shows: its region's x / 4 (the cell), or -1 for none.
  int Shown() const {
    engine::SpriteFrame* f = sprite->getSpriteFrame();
    return f ? int(f->getRect().origin.x) / 4 : -1;
  }

  cspritetest::Fixture fx;
  engine::Sprite* sprite = nullptr;
  std::vector<ResSpriteAnimate*> actions;
  int files = 0;
};

TEST_F(ResSpriteAnimateTest, UniformTimingAtRatioTwo) {
  // 4 frames of 0.1 s, ratio 2: frame 1 at 0.06 s, frame 0 again at 0.2 s.
  ResSpriteAnimate* a = Start(Write({100, 100, 100, 100}), "walk", 2.0f);
  ASSERT_NE(a->getCurrentAnimation(), nullptr);
  EXPECT_FLOAT_EQ(a->getDuration(), 0.4f);
  a->step(0.0f);
  EXPECT_EQ(Shown(), 0);
  a->step(0.06f);
  EXPECT_EQ(Shown(), 1);
  a->step(0.06f);
  EXPECT_EQ(Shown(), 2);
  a->step(0.05f);
  EXPECT_EQ(Shown(), 3);
  a->step(0.03f);  // 0.2 s
  EXPECT_EQ(Shown(), 0);
  EXPECT_FALSE(a->isDone());
}

TEST_F(ResSpriteAnimateTest, CustomTimingFollowsEachFramesDelay) {
  // Frames of 0.1, 0.3 and 0.1 s: frame 1 at 0.25 s, frame 2 at 0.45 s, frame 0 after 0.5 s.
  ResSpriteAnimate* a = Start(Write({100, 300, 100}));
  ASSERT_TRUE(a->getCurrentAnimation()->isCustomTime());
  const struct {
    float dt;
    int frame;
  } steps[] = {{0.05f, 0}, {0.1f, 1}, {0.1f, 1}, {0.2f, 2}, {0.1f, 0}, {0.1f, 1}};
  float t = 0;
  for (const auto& s : steps) {
    a->step(s.dt);
    t += s.dt;
    EXPECT_EQ(Shown(), s.frame) << "t = " << t;
  }
}

TEST_F(ResSpriteAnimateTest, SpeedUpSetBeforeArrivalAppliesToBothTimings) {
  for (bool custom : {false, true}) {
    ResSpriteAnimate* a =
        ResSpriteAnimate::create(Write(custom ? std::vector<std::uint32_t>{100, 300, 100}
                                              : std::vector<std::uint32_t>{100, 100, 100, 100})
                                     .c_str(),
                                 "walk");
    a->retain();
    actions.push_back(a);
    a->setSpeedUpRatio(-3.0f);
    EXPECT_FLOAT_EQ(a->getSpeedUpRatio(), 1.0f);
    a->setSpeedUpRatio(4.0f);
    a->startWithTarget(sprite);
    ASSERT_TRUE(fx.Pump([&] { return !a->isWaiting(); }));
    a->step(0.03f);  // 0.12 s of animation time
    EXPECT_EQ(Shown(), 1) << custom;
    a->stop();
  }
}

TEST_F(ResSpriteAnimateTest, LoopTypesAndTheEndCallback) {
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  ASSERT_EQ(script->executeString("ends = 0; function onEnd() ends = ends + 1 end"), 0);
  auto ends = [&] {
    script->executeString("endsSeen = ends");
    lua_State* L = script->getLuaState();
    lua_getglobal(L, "ends");
    const int n = int(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return n;
  };
  auto handle = [&] {
    lua_State* L = script->getLuaState();
    lua_getglobal(L, "onEnd");
    const int h = script->referenceFunction(L, -1);
    lua_pop(L, 1);
    return h;
  };

  // Loop for ever with a callback: it fires once, at the first wrap, and that step keeps the
  // frame; later wraps fire nothing.
  ResSpriteAnimate* loop = Start(Write({100, 100}, 0));
  loop->setAnimEndFuncId(handle());
  loop->step(0.0f);
  loop->step(0.1f);
  EXPECT_EQ(Shown(), 1);
  loop->step(0.1f);
  EXPECT_EQ(ends(), 1);
  EXPECT_EQ(Shown(), 1) << "the step that fires keeps the frame";
  loop->step(0.1f);
  loop->step(0.1f);
  EXPECT_EQ(ends(), 1);
  loop->stop();

  // Once then clear, without a callback: the sprite is cleared and the action is done.
  ResSpriteAnimate* once = Start(Write({100, 100}, 1));
  once->step(0.0f);
  once->step(0.1f);
  EXPECT_EQ(Shown(), 1);
  EXPECT_FALSE(once->isDone());
  once->step(0.1f);
  EXPECT_EQ(Shown(), -1);
  EXPECT_TRUE(once->isDone());
  once->stop();

  // Once then hold: the last frame for ever, never done; the callback once.
  ResSpriteAnimate* hold = Start(Write({100, 100, 100}, 2));
  hold->setAnimEndFuncId(handle());
  for (int i = 0; i < 12; ++i) hold->step(0.1f);
  EXPECT_EQ(Shown(), 2);
  EXPECT_FALSE(hold->isDone());
  EXPECT_EQ(ends(), 2);
  hold->stop();

  // An unknown loop type shows nothing.
  ResSpriteAnimate* odd = Start(Write({100, 100}, 9));
  odd->step(0.0f);
  odd->step(0.1f);
  EXPECT_EQ(Shown(), -1);
}

TEST_F(ResSpriteAnimateTest, ChangeAnimationBeforeArrivalIsPlayedOnArrival) {
  const std::string file = Write({100, 100});
  ResSpriteAnimate* a = ResSpriteAnimate::create(file.c_str(), "walk");
  a->retain();
  actions.push_back(a);
  a->startWithTarget(sprite);
  EXPECT_EQ(a->changeAnimation("other"), 2);
  ASSERT_TRUE(fx.Pump([&] { return !a->isWaiting(); }));
  EXPECT_STREQ(a->getAnimName(), "other");
  EXPECT_EQ(a->getResName(), file);
  a->step(0.0f);
  EXPECT_EQ(Shown(), 3);
  EXPECT_EQ(a->changeAnimation("walk"), 1);
  EXPECT_EQ(Shown(), 0) << "the new animation's first frame is up before the next step";
  a->step(0.05f);
  EXPECT_EQ(Shown(), 0);
  a->step(0.1f);
  EXPECT_EQ(Shown(), 1);
  a->useExternIndex(true, 1);
  EXPECT_EQ(a->changeAnimation("walk"), 1);
  EXPECT_EQ(Shown(), 1) << "a forced frame is shown at once too";
  a->useExternIndex(true, 7);
  EXPECT_EQ(a->changeAnimation("walk"), 1);
  EXPECT_EQ(Shown(), -1) << "a forced frame outside the animation empties the sprite";
  a->useExternIndex(false, -1);
  EXPECT_EQ(a->changeAnimation("nope"), 0);
  EXPECT_EQ(a->getCurrentAnimation(), nullptr);
}

TEST_F(ResSpriteAnimateTest, WildcardSinglePictureForcedFramesAndFailedResources) {
  ResSpriteAnimate* star = Start(Write({100, 100}), "*");
  EXPECT_NE(star->getCurrentAnimation(), nullptr);
  star->stop();

  fx.Write("ui/one.png", cspritetest::SolidPng(4, 4, {1, 2, 3, 255}));
  ResSpriteAnimate* pic = Start("ui/one.png", "anything");
  ASSERT_NE(pic->getCurrentAnimation(), nullptr);
  pic->step(0.0f);
  EXPECT_NE(sprite->getSpriteFrame(), nullptr);
  pic->stop();

  ResSpriteAnimate* forced = Start(Write({100, 100, 100, 100}));
  forced->useExternIndex(true, 3);
  forced->step(0.0f);
  EXPECT_EQ(Shown(), 3);
  forced->useExternIndex(true, 9);
  forced->step(0.1f);
  EXPECT_EQ(Shown(), -1);
  forced->stop();

  sprite->setSpriteFrame(nullptr);
  ResSpriteAnimate* missing = Start("sprite/missing.csprite");
  EXPECT_EQ(missing->getCurrentAnimation(), nullptr);
  for (int i = 0; i < 5; ++i) missing->step(0.1f);
  EXPECT_EQ(Shown(), -1);
  EXPECT_FALSE(missing->isDone());
}

TEST_F(ResSpriteAnimateTest, CustomTimingOfMoreThanThirtyFrames) {
  std::vector<std::uint32_t> delays(40, 100);
  delays[0] = 200;  // custom timing on
  ResSpriteAnimate* a = Start(Write(delays));
  ASSERT_TRUE(a->getCurrentAnimation()->isCustomTime());
  EXPECT_FLOAT_EQ(a->getDuration(), 4.1f);
  a->step(0.1f);
  EXPECT_EQ(a->getCurrentIndex(), 0);
  a->step(3.85f);  // 3.95 s: frame 38 ends at 4.0 s
  EXPECT_EQ(a->getCurrentIndex(), 38);
  a->step(0.1f);
  EXPECT_EQ(a->getCurrentIndex(), 39);
}

}  // namespace
