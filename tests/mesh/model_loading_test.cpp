// Meshes and skeletons loaded as the 3D entity loads them: files read from the asset directory
// by the running resource service, the mesh's skeleton path requested from the skeleton
// registry once the mesh is ready, and an instance posed by an animation skinning the mesh's
// vertices.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mesh/animation_state_set.h"
#include "mesh/mesh_manager.h"
#include "mesh/skeleton_3d_manager.h"
#include "mesh/skeleton_instance.h"
#include "tests/mesh/mesh_test_support.h"
#include "tests/resource/resource_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

class ModelLoadingTest : public ::testing::Test, public resourcetest::ServiceFixture {
 protected:
  ~ModelLoadingTest() override {
    mesh::MeshManager::releaseInstance();
    mesh::Skeleton3DManager::releaseInstance();
  }
  // Runs frames until the target has been handed its resource.
  bool Await(resourcetest::RecordingTarget& target, resource::ResObjManager* registry) {
    return PumpUntil([&] { return !target.calls.empty(); }, registry);
  }
};

TEST_F(ModelLoadingTest, AnimationSkinsAMeshLoadedWithItsSkeleton) {
  // Vertex 0 at (1, 0, 0) follows bone 0; vertex 1 at (2, 0, 0) follows bone 1, which the
  // animation "wave" moves by (0, 3, 0) at time 0.5 (halfway to its keyframe at 1).
  mesh::MeshWriter mw;
  mw.submeshes.push_back(meshtest::Strip(3, {0, 1, 2}, 1.0f));
  mw.submeshes[0].boneAssignments = {{0, 0, 1.0f}, {1, 1, 1.0f}};
  mw.skeletonLink = "hero.skeleton";
  mesh::SkeletonWriter sw;
  sw.bones.resize(2);
  sw.bones[1].handle = 1;
  mesh::SkeletonWriter::KeyFrameRecord k0, k1;
  k1.time = 1.0f;
  k1.translation = engine::Vec3(0, 6, 0);
  sw.animations.push_back({"wave", 2.0f, {{1, {k0, k1}}}});
  ASSERT_TRUE(testsupport::writeFile(assets.file("models/hero.mesh"), mw.Write()));
  ASSERT_TRUE(testsupport::writeFile(assets.file("models/hero.skeleton"), sw.Write()));

  mesh::MeshManager* meshes = mesh::sharedMeshManger();
  resourcetest::RecordingTarget meshTarget;
  resource::ResObj* res = nullptr;
  meshes->AsyncLoad("models/hero.mesh", {&meshTarget, nullptr}, &res, 4);
  auto* m = static_cast<mesh::ResMesh*>(res);
  m->retain();
  ASSERT_TRUE(Await(meshTarget, meshes));
  ASSERT_EQ(m->GetState(), resource::ResObj::kReady);
  ASSERT_TRUE(m->HasSkeleton());
  EXPECT_STREQ(m->GetSkeletonPath(), "models/hero.skeleton");

  mesh::Skeleton3DManager* skeletons = mesh::sharedSkeletonManger();
  resourcetest::RecordingTarget skelTarget;
  skeletons->AsyncLoad(m->GetSkeletonPath(), {&skelTarget, nullptr}, &res, 4);
  auto* shared = static_cast<mesh::Skeleton*>(res);
  shared->retain();
  ASSERT_TRUE(Await(skelTarget, skeletons));
  ASSERT_EQ(shared->GetState(), resource::ResObj::kReady);

  mesh::AnimationStateSet states;
  shared->_initAnimationState(&states);
  mesh::SkeletonInstance instance(shared, m);
  std::vector<engine::Mat4> matrices(instance.getNumBones());
  ASSERT_EQ(matrices.size(), 2u);
  mesh::AnimationState* wave = states.getAnimationState("wave");
  ASSERT_NE(wave, nullptr);
  wave->setEnabled(true);
  wave->addTime(0.5f);
  instance.setAnimationState(states);
  instance._getBoneMatrices(matrices.data());
  ASSERT_TRUE(m->AnimateVertices(matrices.data(), unsigned(matrices.size()),
                                 instance.GetVertexBuffer(), instance.GetVertexBufferSize()));
  const std::uint8_t* v = instance.GetVertexBuffer();
  EXPECT_EQ(meshtest::FloatAt(v), 1.0f);
  EXPECT_EQ(meshtest::FloatAt(v + 4), 0.0f);
  EXPECT_EQ(meshtest::FloatAt(v + 20), 2.0f);
  EXPECT_EQ(meshtest::FloatAt(v + 24), 3.0f);
  // The mesh's own vertices stay as loaded.
  EXPECT_EQ(meshtest::FloatAt(m->GetVertexBuffer() + 24), 0.0f);

  shared->release();
  m->release();
}

TEST_F(ModelLoadingTest, AMissingFileFailsAndAWrongOneIsAnEmptyReadyMesh) {
  ASSERT_TRUE(testsupport::writeFile(assets.file("models/text.mesh"), "not a mesh\n"));
  mesh::MeshManager* meshes = mesh::sharedMeshManger();
  resourcetest::RecordingTarget missing, wrong;
  resource::ResObj* a = nullptr;
  resource::ResObj* b = nullptr;
  meshes->AsyncLoad("models/none.mesh", {&missing, nullptr}, &a, 4);
  meshes->AsyncLoad("models/text.mesh", {&wrong, nullptr}, &b, 4);
  ASSERT_TRUE(PumpUntil([&] { return !missing.calls.empty() && !wrong.calls.empty(); }, meshes));
  EXPECT_EQ(missing.calls[0].state, resource::ResObj::kFailed);
  EXPECT_EQ(wrong.calls[0].state, resource::ResObj::kReady);
  EXPECT_EQ(static_cast<mesh::ResMesh*>(b)->GetVertexCount(), 0u);
}

}  // namespace
