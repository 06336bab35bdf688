/*
 * Plays Animation objects on a sprite through Animate and records which sprite frame is showing
 * after each director step. The fixture keeps four sprite frames, and shownIndex() turns the one
 * on display back into its index, so a whole run reads as a list of numbers. Frame 3 is what the
 * sprites start with and is left out of the animations, which makes the original picture easy to
 * tell from an animated one. The last test runs no frames and only inspects reversed and cloned
 * objects.
 */
#include "engine/action/animate.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/base/director.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/animation.h"
#include "engine/scene/animation_frame.h"
#include "engine/scene/scene.h"
#include "engine/scene/sprite.h"

namespace {

// Frames of one texture told apart by their region.
class AnimateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    director = engine::Director::getInstance();
    view = engine::GLView::createWithRect("game", engine::Rect(0, 0, 8, 8));
    ASSERT_NE(view, nullptr);
    director->setOpenGLView(view);
    // 0.07 s does not divide the 0.1 s delay unit, and none of the steps taken here lands on the
    // border between two frames, where rounding could pick either one.
    director->setFixedDeltaTime(0.07);
    scene = engine::Scene::create();
    director->runWithScene(scene);
    for (int i = 0; i < 4; ++i) {
      engine::SpriteFrame* f =
          engine::SpriteFrame::createWithTexture(fakeTexture(), engine::Rect(float(i), 0, 1, 1));
      // The first director step drains the autorelease pool. Without a reference of our own, the
      // pointers that shownIndex() compares could dangle.
      f->retain();
      frames.push_back(f);
    }
  }
  void TearDown() override {
    // Gives back the references taken in SetUp, while the director still exists.
    for (auto* f : frames) f->release();
    engine::Director::destroyInstance();
  }
  static engine::Texture2D* fakeTexture() {
    // Four bytes make one RGBA pixel. The buffer is static, so its address stays valid after the
    // call.
    static std::vector<std::uint8_t> px(4, 255);
    return engine::Texture2D::createWithRGBA(px.data(), 1, 1);
  }
  // Compares by pointer, so a copy of a frame would count as unknown and give -1.
  int shownIndex(engine::Sprite* s) const {
    for (std::size_t i = 0; i < frames.size(); ++i)
      if (s->getSpriteFrame() == frames[i]) return int(i);
    return -1;
  }

  engine::Director* director = nullptr;
  engine::GLView* view = nullptr;
  engine::Scene* scene = nullptr;
  std::vector<engine::SpriteFrame*> frames;
};

TEST_F(AnimateTest, FramesFollowTheirDelayUnitsThroughEveryLoop) {
  // Three frames of 0.1 s, twice: 0.6 s in all. Steps of 0.07 s land at progress
  // 0, .23, .47, .70, .93 of the first loop, then .17 ... of the second.
  engine::Animation* anim =
      engine::Animation::createWithSpriteFrames({frames[0], frames[1], frames[2]}, 0.1f, 2);
  engine::Animate* animate = engine::Animate::create(anim);
  ASSERT_NE(animate, nullptr);
  // 3 frames * 0.1 s * 2 loops.
  EXPECT_FLOAT_EQ(animate->getDuration(), 0.6f);
  engine::Sprite* s = engine::Sprite::createWithSpriteFrame(frames[3]);
  scene->addChild(s);
  s->runAction(animate);
  std::vector<int> seen;
  // The first step is time 0, so the tenth is at 0.63 s, just past the end. For example, step six
  // is at 0.35 s, which is 0.05 s into the second loop and shows frame 0 again.
  for (int i = 0; i < 10; ++i) {
    director->mainLoop();
    seen.push_back(shownIndex(s));
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 2, 2, 0, 1, 1, 2, 2}));
  EXPECT_EQ(s->getNumberOfRunningActions(), 0u);  // done at 0.63 s, holding the last frame
}

TEST_F(AnimateTest, CustomDelayUnitsAndRestoringTheOriginalFrame) {
  // Units 1, 3, 1 at 0.1 s: frame 1 from 0.1 s to 0.4 s.
  engine::Animation* anim =
      engine::Animation::create({engine::AnimationFrame::create(frames[0], 1.0f),
                                 engine::AnimationFrame::create(frames[1], 3.0f),
                                 engine::AnimationFrame::create(frames[2], 1.0f)},
                                0.1f, 1);
  // Without this the sprite would stay on the last frame, as it does in the test above.
  anim->setRestoreOriginalFrame(true);
  EXPECT_FLOAT_EQ(anim->getTotalDelayUnits(), 5.0f);
  engine::Sprite* s = engine::Sprite::createWithSpriteFrame(frames[3]);
  scene->addChild(s);
  s->runAction(engine::Animate::create(anim));
  std::vector<int> seen;
  // The ninth step is at 8 * 0.07 = 0.56 s, the first one past the 5 * 0.1 = 0.5 s of the
  // animation.
  for (int i = 0; i < 9; ++i) {
    director->mainLoop();
    seen.push_back(shownIndex(s));
  }
  // 0, .07 frame 0; .14 ... .35 frame 1; .42, .49 frame 2; at .56 the action ends and the
  // original frame comes back.
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 1, 1, 1, 2, 2, 3}));
}

TEST_F(AnimateTest, ReverseAndCloneKeepTheAnimationApart) {
  engine::Animation* anim =
      engine::Animation::createWithSpriteFrames({frames[0], frames[1], frames[2]}, 0.1f);
  // Both settings are changed before the clone is made, so finding them on its animation shows
  // they were carried over.
  anim->setLoopType(engine::Animation::kOnceThenHold);
  anim->setCustomTime(true);
  engine::Animate* a = engine::Animate::create(anim);
  engine::Animate* r = a->reverse();
  engine::Animate* c = a->clone();
  ASSERT_NE(r, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(r->getAnimation()->getFrames().front()->getSpriteFrame(), frames[2]);
  // The clone owns a separate Animation, so changing the settings of one does not alter the other.
  EXPECT_NE(c->getAnimation(), anim);
  EXPECT_EQ(c->getAnimation()->getLoopType(), engine::Animation::kOnceThenHold);
  EXPECT_TRUE(c->getAnimation()->isCustomTime());
  EXPECT_EQ(engine::Animate::create(nullptr), nullptr);
}

}  // namespace
