// Skeleton, SkeletonInstance and SkeletonSerializer: files made by the library's writer,
// binding pose and bone matrices, applying several states, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mesh/animation_state_set.h"
#include "mesh/chunk_writer.h"
#include "mesh/skeleton_3d_manager.h"
#include "mesh/skeleton_instance.h"
#include "mesh/skeleton_serializer.h"
#include "tests/mesh/mesh_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using mesh::AnimationStateSet;
using mesh::Skeleton;
using mesh::SkeletonWriter;
using meshtest::ParseSkeleton;
using meshtest::Strip;

// Three bones written in the order 2, 0, 1; animations "walk" (bone 0 to x = 2) and "jump"
// (bone 0 to y = 4), one keyframe each.
SkeletonWriter ThreeBones() {
  SkeletonWriter w;
  // Each bone's x equals its handle and the file order differs from the handle order, so a bone
  // stored by its place in the file would show the wrong x.
  for (std::uint16_t h : {2, 0, 1}) {
    SkeletonWriter::BoneRecord b;
    b.handle = h;
    b.position = engine::Vec3(float(h), 0, 0);
    w.bones.push_back(b);
  }
  SkeletonWriter::AnimationRecord walk{"walk", 2.0f, {}}, jump{"jump", 1.0f, {}};
  SkeletonWriter::KeyFrameRecord k;
  k.translation = engine::Vec3(2, 0, 0);
  walk.tracks.push_back({0, {k}});
  k.translation = engine::Vec3(0, 4, 0);
  jump.tracks.push_back({0, {k}});
  // Walk is written first, yet lookup by index gives jump at 0, since the skeleton orders
  // animations by name.
  w.animations = {walk, jump};
  return w;
}

TEST(SkeletonTest, BonesLandByHandleAndStartAtIdentityMatrices) {
  auto s = ParseSkeleton(ThreeBones().Write());
  EXPECT_EQ(s->GetState(), resource::ResObj::kReady);
  ASSERT_EQ(s->getNumBones(), 3u);
  for (std::uint16_t h = 0; h < 3; ++h) {
    ASSERT_NE(s->getBone(h), nullptr);
    EXPECT_EQ(s->getBone(h)->getHandle(), h);
    EXPECT_EQ(s->getBone(h)->getPosition().x, float(h));
  }
  std::vector<engine::Mat4> m(3);
  // Bones 1 and 2 stand away from the origin, but a bone matrix holds only the motion since the
  // binding pose, and nothing has moved yet.
  s->_getBoneMatrices(m.data());
  for (const engine::Mat4& x : m) EXPECT_TRUE(x.fuzzyEquals(engine::Mat4(), 1e-6f));
  ASSERT_EQ(s->getNumAnimations(), 2u);
  EXPECT_EQ(s->getAnimation(std::uint16_t(0))->getName(), "jump");  // name order
  EXPECT_EQ(s->getAnimation("walk")->getLength(), 2.0f);
  EXPECT_EQ(s->GetData().size(), 0u);
}

TEST(SkeletonTest, OffsetTransformMovesFromTheBindingPose) {
  // A bone bound at (1, 0, 0) turned a quarter about z and moved to (0, 5, 0): a vertex at
  // the bone's binding position follows it to (0, 5, 0); one at (2, 0, 0) to (0, 6, 0).
  mesh::Bone b(0);
  b.setPosition(engine::Vec3(1, 0, 0));
  // Must come between the two moves: it fixes (1, 0, 0) as the reference for what follows. Taken
  // after them, the offset would be identity and p would stay at (1, 0, 0).
  b.SetBindingPose();
  b.setOrientation(engine::Quaternion::fromAxisAngle(engine::Vec3(0, 0, 1), 1.5707963f));
  b.setPosition(engine::Vec3(0, 5, 0));
  engine::Mat4 m;
  // The offset undoes the binding pose, then applies the current one: (2, 0, 0) less (1, 0, 0) is
  // (1, 0, 0), the quarter turn makes it (0, 1, 0), and the move gives (0, 6, 0).
  b._getOffsetTransform(m);
  const engine::Vec3 p = m.transformPoint(engine::Vec3(1, 0, 0));
  const engine::Vec3 q = m.transformPoint(engine::Vec3(2, 0, 0));
  EXPECT_NEAR(p.x, 0, 1e-5);
  EXPECT_NEAR(p.y, 5, 1e-5);
  EXPECT_NEAR(q.x, 0, 1e-5);
  EXPECT_NEAR(q.y, 6, 1e-5);
}

TEST(SkeletonTest, EnabledWeightsAreScaledDownOnlyWhenTheySumAboveOne) {
  struct {
    float walk, jump;
    bool jump_on;
    engine::Vec3 bone0;
  } cases[] = {
      // Both at weight 1: each applied with 0.5; the one applied last (jump) decides the bone.
      {1.0f, 1.0f, true, {0, 2, 0}},
      {0.3f, 0.0f, false, {0.6f, 0, 0}},  // alone at 0.3: not scaled up
  };
  for (const auto& c : cases) {
    auto s = ParseSkeleton(ThreeBones().Write());
    AnimationStateSet set;
    // Clears the set and adds one disabled state of weight 1 per animation, so it has to run
    // before the lookups below and before "missing" is added.
    s->_initAnimationState(&set);
    set.getAnimationState("walk")->setWeight(c.walk);
    set.getAnimationState("walk")->setEnabled(true);
    set.getAnimationState("jump")->setWeight(c.jump);
    set.getAnimationState("jump")->setEnabled(c.jump_on);
    // If its weight of 5 were counted, the first case would sum to 7 and leave bone 0 at y = 4/7
    // instead of 2.
    set.createAnimationState("missing", 0, 1, 5.0f, true);  // not in the skeleton: not counted
    s->setAnimationState(set);
    // Jump's 4 at half weight gives y = 2 and walk leaves no x behind; walk alone gives 2 * 0.3 =
    // 0.6.
    const engine::Vec3 p = s->getBone(0)->getPosition();
    EXPECT_NEAR(p.x, c.bone0.x, 1e-6);
    EXPECT_NEAR(p.y, c.bone0.y, 1e-6);
  }
}

TEST(SkeletonTest, InitAndRefreshStates) {
  auto s = ParseSkeleton(ThreeBones().Write());
  AnimationStateSet set;
  set.createAnimationState("old", 0, 1);
  s->_initAnimationState(&set);
  EXPECT_FALSE(set.hasAnimationState("old"));
  ASSERT_TRUE(set.hasAnimationState("walk"));
  EXPECT_FALSE(set.getAnimationState("walk")->getEnabled());
  EXPECT_EQ(set.getAnimationState("walk")->getWeight(), 1.0f);

  // The longer length makes 5 a valid position, so the refresh has both a wrong length and a time
  // past the real end to correct.
  set.getAnimationState("walk")->setLength(10.0f);
  set.getAnimationState("walk")->setTimePosition(5.0f);
  set.removeAnimationState("jump");
  // Unlike the init, this updates states in place: walk's time of 5 is cut to the end at 2, not
  // wrapped to 1 although the state loops, and the removed jump returns.
  s->_refreshAnimationState(&set);
  EXPECT_EQ(set.getAnimationState("walk")->getLength(), 2.0f);
  EXPECT_EQ(set.getAnimationState("walk")->getTimePosition(), 2.0f);
  EXPECT_TRUE(set.getAnimationState("walk")->getLoop());
  EXPECT_TRUE(set.hasAnimationState("jump"));
}

TEST(SkeletonInstanceTest, OwnBonesSharedAnimationsAndAVertexCopy) {
  auto shared = ParseSkeleton(ThreeBones().Write());
  mesh::MeshWriter mw;
  mw.submeshes.push_back(Strip(3, {0, 1, 2}));
  auto m = meshtest::ParseMesh(mw.Write());
  // The instance hands out the shared skeleton's own animation objects, so shared is declared
  // first and is destroyed after it.
  mesh::SkeletonInstance inst(shared.get(), m.get());
  ASSERT_EQ(inst.getNumBones(), 3u);
  for (std::uint16_t h = 0; h < 3; ++h) {
    EXPECT_NE(inst.getBone(h), shared->getBone(h));
    EXPECT_EQ(inst.getBone(h)->getPosition(), shared->getBone(h)->getPosition());
  }
  EXPECT_EQ(inst.getNumAnimations(), 2u);
  EXPECT_EQ(inst.getAnimation("walk"), shared->getAnimation("walk"));
  ASSERT_EQ(inst.GetVertexBufferSize(), m->GetVertexBufferSize());
  EXPECT_EQ(0, std::memcmp(inst.GetVertexBuffer(), m->GetVertexBuffer(), m->GetVertexBufferSize()));

  // Posing the instance moves its bones, not the shared ones.
  AnimationStateSet set;
  inst._initAnimationState(&set);
  set.getAnimationState("walk")->setEnabled(true);
  inst.setAnimationState(set);
  EXPECT_EQ(inst.getBone(0)->getPosition(), engine::Vec3(2, 0, 0));
  EXPECT_EQ(shared->getBone(0)->getPosition(), engine::Vec3(0, 0, 0));
  std::vector<engine::Mat4> mats(3);
  inst._getBoneMatrices(mats.data());
  // Bone 0 is bound at the origin, so its matrix is the bare move by (2, 0, 0).
  EXPECT_EQ(mats[0].transformPoint(engine::Vec3(0, 0, 0)), engine::Vec3(2, 0, 0));
}

TEST(SkeletonBadInputTest, GapsMissingBonesAndWrongHeaders) {
  // Bones 0 and 3 only, a track for bone 7, a wrong version text: everything after the header
  // is read; the gaps give identity matrices; the instance keeps the handles; the track of the
  // missing bone is not applied.
  SkeletonWriter w;
  // The first record keeps its default handle 0 and the second becomes 3. The bone count is the
  // highest handle plus one, here 4, so callers must expect null for handles 1 and 2.
  w.bones.resize(2);
  w.bones[1].handle = 3;
  w.bones[1].position = engine::Vec3(3, 0, 0);
  SkeletonWriter::KeyFrameRecord k;
  k.translation = engine::Vec3(1, 1, 1);
  w.animations.push_back({"a", 1.0f, {{7, {k}}, {3, {k}}}});
  std::string bytes = w.Write();
  // Byte 3 lies in the version text, behind the 2-byte id, which stays correct.
  bytes[3] = 'X';
  testsupport::LogCapture log;
  auto s = ParseSkeleton(bytes, "s.skeleton");
  EXPECT_TRUE(
      log.contains("SkeletonSerializer: s.skeleton: header is not \"[Serializer_v1.10]\", "
                   "reading on"));
  EXPECT_TRUE(log.contains(
      "SkeletonSerializer: s.skeleton: 2 of 4 bone handles unused; their matrices stay identity"));
  EXPECT_TRUE(
      log.contains("SkeletonSerializer: s.skeleton: animation a moves bone 7, which the "
                   "skeleton lacks; the track is not applied"));
  ASSERT_EQ(s->getNumBones(), 4u);
  EXPECT_EQ(s->getBone(1), nullptr);

  mesh::SkeletonInstance inst(s.get(), nullptr);
  ASSERT_EQ(inst.getNumBones(), 4u);
  ASSERT_NE(inst.getBone(3), nullptr);
  EXPECT_EQ(inst.getBone(3)->getPosition(), engine::Vec3(3, 0, 0));
  AnimationStateSet set;
  inst._initAnimationState(&set);
  set.getAnimationState("a")->setEnabled(true);
  inst.setAnimationState(set);
  std::vector<engine::Mat4> m(4);
  // Matrices are indexed by handle, so the array needs room for all 4 slots, not just the 2 bones
  // that exist.
  inst._getBoneMatrices(m.data());
  EXPECT_EQ(m[1], engine::Mat4());
  // A keyframe's translation replaces the bound position at full weight: (3, 0, 0) becomes (1, 1,
  // 1), not (4, 1, 1).
  EXPECT_EQ(inst.getBone(3)->getPosition(), engine::Vec3(1, 1, 1));
}

TEST(SkeletonBadInputTest, TruncationsUnknownChunksAndLyingLengths) {
  const std::string good = ThreeBones().Write();
  // The range takes in both the empty file and the whole one; a cut may lose bones but must not
  // invent a handle above 2.
  for (std::size_t n = 0; n <= good.size(); ++n) {
    auto s = ParseSkeleton(good.substr(0, n));
    EXPECT_LE(s->getNumBones(), 3u) << n;
  }
  // An unknown chunk is passed over whole, also one whose length is below its header size.
  mesh::ChunkWriter w;
  w.fileHeader(mesh::SkeletonSerializer::kVersion);
  w.begin(0x3000);
  w.u16(9);
  w.u16(9);
  w.end();
  // A chunk header takes 6 bytes, so a length of 2 would step back into it; the reader has to go
  // on right after the header.
  w.header(0x3001, 2);
  // Drops the good file's own header, a 2-byte id plus 18 characters of version text and a
  // newline, because w has already written one.
  w.data() += good.substr(2 + 19);
  auto s = ParseSkeleton(w.data());
  EXPECT_EQ(s->getNumBones(), 3u);
  EXPECT_EQ(s->getNumAnimations(), 2u);
}

TEST(Skeleton3DManagerTest, SecondRegistryIsReportedAndBecomesShared) {
  testsupport::LogCapture log;
  mesh::Skeleton3DManager* first = mesh::sharedSkeletonManger();
  auto* second = new mesh::Skeleton3DManager();
  EXPECT_TRUE(
      log.contains("Skeleton3DManager:Attempted to allocate a second instance of a singleton."));
  EXPECT_EQ(mesh::sharedSkeletonManger(), second);
  resource::ResObj* res = second->Create("a/b.skeleton", 42);
  EXPECT_EQ(second->GetByHandle(42), res);
  // The shared registry is now second, so first can only be released through its own pointer.
  mesh::Skeleton3DManager::releaseInstance();
  first->release();
}

}  // namespace
