// Keyframe animation: finding and blending keyframes, writing poses into bones, and the
// states that drive playing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mesh/animation_state_set.h"
#include "mesh/bone.h"
#include "mesh/k_animation.h"
#include "mesh/skeleton.h"

namespace {

using mesh::AnimationState;
using mesh::AnimationStateSet;
using mesh::Bone;
using mesh::KAnimation;
using mesh::NodeAnimationTrack;
using mesh::TransformKeyFrame;

// An animation with one track whose keyframes are at the given times, translations (t, 0, 0).
struct OneTrack {
  // A keyframe at time t gets x = t * 10, so the one at 0.5 has x 5. The animation is given no
  // bone, because lookups need only the times.
  OneTrack(float length, std::vector<float> times) : anim("walk", length) {
    track = anim.createNodeTrack(0, nullptr);
    for (float t : times) track->createKeyFrame(t)->translation = engine::Vec3(t * 10, 0, 0);
  }
  float at(float time, TransformKeyFrame** k1, TransformKeyFrame** k2) {
    // Returns how far the time lies from k1 towards k2. _getTimeIndex() adds a position in the
    // time list shared by all tracks of the animation, so this takes the indexed path and not the
    // search.
    return track->getKeyFramesAtTime(anim._getTimeIndex(time), k1, k2, nullptr);
  }
  KAnimation anim;
  // Made by anim, and not freed here.
  NodeAnimationTrack* track;
};

TEST(KAnimationTest, KeyframesAroundATime) {
  struct {
    float length;
    std::vector<float> times;
    float time;
    float k1, k2, ratio;
  } cases[] = {
      // Past the last keyframe the animation wraps to the first, taken at length + its time.
      {2.0f, {0.0f, 1.0f}, 1.5f, 1.0f, 0.0f, 0.5f},
      {2.0f, {0.0f, 1.0f}, 1.0f, 1.0f, 1.0f, 0.0f},  // on a keyframe
      {2.0f, {0.2f, 1.0f}, 0.1f, 0.2f, 0.2f, 0.0f},  // before the first
      {2.0f, {0.0f, 1.0f, 2.0f}, 0.25f, 0.0f, 1.0f, 0.25f},
      {2.0f, {0.0f, 1.0f}, 3.5f, 1.0f, 0.0f, 0.5f},  // beyond the length: brought back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    OneTrack a(c.length, c.times);
    TransformKeyFrame *k1 = nullptr, *k2 = nullptr;
    // The ratio is (time - k1) / (k2 - k1). For 1.5 with keyframes 0 and 1 and length 2, the first
    // keyframe counts as 2, which gives 0.5 / 1 = 0.5. When both results are the same keyframe the
    // ratio is 0.
    EXPECT_FLOAT_EQ(a.at(c.time, &k1, &k2), c.ratio);
    ASSERT_TRUE(k1 && k2);
    EXPECT_EQ(k1->time, c.k1);
    EXPECT_EQ(k2->time, c.k2);
  }
}

TEST(KAnimationTest, AnUnknownGlobalIndexSearchesTheTrack) {
  OneTrack a(2.0f, {0.0f, 1.0f});
  TransformKeyFrame *k1 = nullptr, *k2 = nullptr;
  // 9 is no valid index in a track of two keyframes, so the check below shows that the lookup
  // wrote it.
  std::uint16_t first = 9;
  // A TimeIndex made from a bare time has no list position. The track still brings 3.5 back to 1.5
  // within the length of 2.
  EXPECT_FLOAT_EQ(a.track->getKeyFramesAtTime(mesh::TimeIndex(3.5f), &k1, &k2, &first), 0.5f);
  EXPECT_EQ(k1->time, 1.0f);
  EXPECT_EQ(k2->time, 0.0f);
  EXPECT_EQ(first, 1u);
}

TEST(KAnimationTest, TracksSeeKeyframesAddedAfterALookup) {
  // The time list is rebuilt at the first lookup after a change, also one made through a track.
  OneTrack a(4.0f, {0.0f, 2.0f});
  TransformKeyFrame *k1 = nullptr, *k2 = nullptr;
  // This lookup builds the time list, so the keyframes added next have to make it out of date.
  a.at(1.0f, &k1, &k2);
  a.track->createKeyFrame(1.0f);
  NodeAnimationTrack* other = a.anim.createNodeTrack(1, nullptr);
  // 0.5 enters the animation's list but not the first track, so positions in the list and in that
  // track no longer agree.
  other->createKeyFrame(0.5f);
  // Between 1 and 2 the ratio is 0.5; a stale list would still blend 0 and 2 and give 0.75.
  EXPECT_FLOAT_EQ(a.at(1.5f, &k1, &k2), 0.5f);
  EXPECT_EQ(k1->time, 1.0f);
  EXPECT_EQ(k2->time, 2.0f);
  // The list merges both tracks in ascending order.
  EXPECT_EQ(a.anim.getKeyFrameTimes(), (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));
}

TEST(KAnimationTest, KeyframesOfEqualTimeKeepTheirCreationOrder) {
  OneTrack a(2.0f, {});
  a.track->createKeyFrame(1.0f)->translation = engine::Vec3(1, 0, 0);
  a.track->createKeyFrame(0.5f);
  a.track->createKeyFrame(1.0f)->translation = engine::Vec3(2, 0, 0);
  // Sorted by time, the keyframe at 0.5 moves to index 0 and the two at 1.0 follow as created.
  ASSERT_EQ(a.track->getNumKeyFrames(), 3u);
  EXPECT_EQ(a.track->getKeyFrame(1)->translation.x, 1.0f);
  EXPECT_EQ(a.track->getKeyFrame(2)->translation.x, 2.0f);
}

TEST(KAnimationTest, ApplyingScalesTheInterpolatedPoseByTheWeight) {
  KAnimation anim("a", 2.0f);
  Bone bone(0);
  NodeAnimationTrack* t = anim.createNodeTrack(0, &bone);
  TransformKeyFrame* k = t->createKeyFrame(0.0f);
  k->translation = engine::Vec3(2, 0, 0);
  k->scale = engine::Vec3(3, 3, 3);
  k->rotation = engine::Quaternion(0, 0, 1, 0);
  t->applyToNode(&bone, anim._getTimeIndex(0.0f), 0.5f);
  // Translation is scaled by the weight, 2 * 0.5 = 1, while scale is blended from 1: 1 + (3 - 1) *
  // 0.5 = 2.
  EXPECT_EQ(bone.getPosition(), engine::Vec3(1, 0, 0));
  EXPECT_EQ(bone.getScale(), engine::Vec3(2, 2, 2));
  const engine::Quaternion q = bone.getOrientation();  // halfway from the identity, not normalised
  EXPECT_FLOAT_EQ(q.z, 0.5f);
  EXPECT_FLOAT_EQ(q.w, 0.5f);

  k->scale = engine::Vec3(1, 1, 1);
  t->applyToNode(&bone, anim._getTimeIndex(0.0f), 0.5f);
  // The bone still had scale 2 from the call before, so this also shows that the scale is not
  // multiplied onto the old one.
  EXPECT_EQ(bone.getScale(), engine::Vec3(1, 1, 1));

  // Weight 0 or no bone changes nothing.
  bone.setPosition(engine::Vec3(7, 7, 7));
  t->applyToNode(&bone, anim._getTimeIndex(0.0f), 0.0f);
  t->applyToNode(nullptr, anim._getTimeIndex(0.0f), 1.0f);
  EXPECT_EQ(bone.getPosition(), engine::Vec3(7, 7, 7));
}

TEST(KAnimationTest, ABlendMaskWeighsEachBone) {
  mesh::Skeleton skeleton("s", nullptr);
  for (int i = 0; i < 3; ++i) skeleton.createBone();
  KAnimation* anim = skeleton.createAnimation("wave", 1.0f);
  for (std::uint16_t h = 0; h < 3; ++h)
    anim->createNodeTrack(h, skeleton.getBone(h))->createKeyFrame(0.0f)->translation =
        engine::Vec3(4, 0, 0);
  AnimationStateSet set;
  // Fills the set with a state for the skeleton's animation; without it the lookup by name below
  // would have nothing to find.
  skeleton._initAnimationState(&set);
  AnimationState* s = set.getAnimationState("wave");
  // The mask has two entries, for bones 0 and 1, both starting at 0. Bone 2 lies outside it and
  // gets the full weight.
  s->createBlendMask(2, 0.0f);
  s->setBlendMaskEntry(1, 0.25f);
  s->setBlendMaskEntry(5, 1.0f);  // beyond the mask: ignored
  s->setEnabled(true);
  skeleton.getBone(0)->setPosition(engine::Vec3(9, 9, 9));
  skeleton.setAnimationState(set);
  EXPECT_EQ(skeleton.getBone(0)->getPosition(), engine::Vec3(9, 9, 9));  // masked out
  // 4 * 0.25 = 1, with the state's own weight left at its default.
  EXPECT_EQ(skeleton.getBone(1)->getPosition(), engine::Vec3(1, 0, 0));
  EXPECT_EQ(skeleton.getBone(2)->getPosition(), engine::Vec3(4, 0, 0));  // beyond: unmasked
}

TEST(AnimationStateTest, TimePositionWrapsWhenLoopingAndClampsOtherwise) {
  struct {
    bool loop;
    float set;
    float expect;
    bool ended;
  } cases[] = {
      {true, 5.0f, 1.0f, false}, {true, -0.5f, 1.5f, false},  {true, 2.0f, 0.0f, false},
      {false, 5.0f, 2.0f, true}, {false, -1.0f, 0.0f, false}, {false, 1.0f, 1.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.loop << " " << c.set);
    // The starting time of 0.5 is none of the expected results, so a setter that did nothing would
    // fail in every case.
    AnimationState s("a", nullptr, 0.5f, 2.0f);
    s.setLoop(c.loop);
    s.setTimePosition(c.set);
    // With length 2, looping takes 5 to 1, -0.5 to 1.5 and exactly 2 to 0. Without looping the
    // time is held within 0..2, and only reaching the length counts as ended.
    EXPECT_FLOAT_EQ(s.getTimePosition(), c.expect);
    EXPECT_EQ(s.hasEnded(), c.ended);
  }
  AnimationState still("a", nullptr, 0.0f, 0.0f);  // no length: stays at 0, never NaN
  still.addTime(0.3f);
  EXPECT_EQ(still.getTimePosition(), 0.0f);
}

TEST(AnimationStateTest, EnabledOrderAndDirtyNotices) {
  AnimationStateSet set;
  AnimationState* a = set.createAnimationState("A", 0, 2);
  AnimationState* b = set.createAnimationState("B", 0, 2);
  a->setEnabled(true);
  b->setEnabled(true);
  // Enabling a state twice must neither list it twice nor move it, as the size and order below
  // show.
  a->setEnabled(true);
  ASSERT_EQ(set.getEnabledAnimationStates().size(), 2u);
  // The most recently enabled state comes first.
  EXPECT_EQ(set.getEnabledAnimationStates()[0], b);
  EXPECT_EQ(set.getEnabledAnimationStates()[1], a);

  // Changes of an enabled state tell the set; those of a disabled one do not.
  const int before = set.getDirtyFrameNumber();
  a->setTimePosition(1.0f);
  a->setWeight(0.5f);
  // Each of the two setters adds one.
  EXPECT_EQ(set.getDirtyFrameNumber(), before + 2);
  AnimationState* c = set.createAnimationState("C", 0, 2);
  const int after = set.getDirtyFrameNumber();
  // The counter was read after "C" was created, so only these two setters are measured.
  c->setTimePosition(1.0f);
  c->setWeight(0.2f);
  EXPECT_EQ(set.getDirtyFrameNumber(), after);

  // A copy has its own states in the same enabled order.
  AnimationStateSet copy(set);
  ASSERT_EQ(copy.getEnabledAnimationStates().size(), 2u);
  EXPECT_EQ(copy.getEnabledAnimationStates()[0]->getAnimationName(), "B");
  // A copied state has to point at its own set, or its changes would be reported to the original.
  EXPECT_EQ(copy.getEnabledAnimationStates()[0]->getParent(), &copy);
  // Compares the states by value, as they are two separate objects.
  EXPECT_TRUE(*copy.getAnimationState("A") == *a);

  // Removing an enabled state also takes it off the enabled list, so b is not used from here on.
  set.removeAnimationState("B");
  ASSERT_EQ(set.getEnabledAnimationStates().size(), 1u);
  EXPECT_EQ(set.getEnabledAnimationStates()[0], a);
  a->setEnabled(false);
  EXPECT_FALSE(set.hasEnabledAnimationState());
}

}  // namespace
