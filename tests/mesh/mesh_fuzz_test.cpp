// Bounded fuzzing of both file readers: random bytes, and good files with bytes flipped,
// lengths changed and pieces cut or repeated. Every result must be a ready resource whose
// counts are backed by its buffers and whose indices name its vertices, and using it (skinning,
// posing, bone matrices) must stay inside its data. Runs a fixed seed for at most a couple of
// seconds per reader, so a failure is repeatable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mesh/animation_state_set.h"
#include "mesh/skeleton_instance.h"
#include "tests/mesh/mesh_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// The library logs every damaged file to standard output; thousands of lines would bury a
// failure, so they go to /dev/null while the fuzzing runs.
struct QuietLog {
  QuietLog() {
    std::fflush(stdout);
    saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
  ~QuietLog() {
    std::fflush(stdout);
    if (saved >= 0) {
      dup2(saved, STDOUT_FILENO);
      close(saved);
    }
  }
  int saved = -1;
};

std::string Mutate(const std::string& good, std::mt19937& rng) {
  std::string s = good;
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    const std::size_t at = rng() % s.size();
    switch (rng() % 6) {
      case 0:
        s[at] = char(rng());
        break;
      case 1:  // a 32-bit field set to an extreme
        for (std::size_t i = 0; i < 4 && at + i < s.size(); ++i)
          s[at + i] = (rng() & 1) ? '\xFF' : '\0';
        break;
      case 2:
        s.resize(at);
        break;
      case 3:
        s.erase(at, rng() % 16);
        break;
      case 4:
        s.insert(at, s.substr(rng() % s.size(), rng() % 32));
        break;
      default:
        s[at] = char(s[at] ^ (1 << (rng() % 8)));
        break;
    }
  }
  return s;
}

void CheckMesh(const std::string& bytes) {
  auto m = meshtest::ParseMesh(bytes);
  ASSERT_EQ(m->GetState(), resource::ResObj::kReady);
  ASSERT_EQ(m->GetVertexBufferSize(), std::uint64_t(m->GetVertexCount()) * m->GetVertexSize());
  ASSERT_EQ(m->GetIndexBufferSize(), std::uint64_t(m->GetIndexCount()) * m->GetIndexSize());
  for (std::uint16_t i : meshtest::Indices(*m)) ASSERT_LT(i, m->GetVertexCount());
  std::vector<unsigned char> out(m->GetVertexBufferSize());
  engine::Mat4 bones[8];
  m->AnimateVertices(bones, 8, out.data(), unsigned(out.size()));
}

void CheckSkeleton(const std::string& bytes) {
  auto s = meshtest::ParseSkeleton(bytes);
  ASSERT_EQ(s->GetState(), resource::ResObj::kReady);
  mesh::SkeletonInstance inst(s.get(), nullptr);
  mesh::AnimationStateSet set;
  inst._initAnimationState(&set);
  for (const auto& st : set.getAnimationStates()) {
    st.second->setEnabled(true);
    st.second->createBlendMask(2, 0.5f);
    st.second->addTime(0.7f);
  }
  inst.setAnimationState(set);
  std::vector<engine::Mat4> m(inst.getNumBones());
  inst._getBoneMatrices(m.data());
}

std::string SampleMesh() {
  mesh::MeshWriter w;
  w.submeshes.push_back(meshtest::Strip(3, {0, 1, 2}, 0.0f, true));
  w.submeshes.push_back(meshtest::Strip(4, {0, 1, 2, 3, 2, 1}, 5.0f, true));
  w.submeshes[0].boneAssignments = {{0, 0, 1.0f}, {1, 1, 0.5f}, {1, 2, 0.5f}};
  w.submeshes[1].boneAssignments = {{3, 1, 1.0f}};
  w.skeletonLink = "a.skeleton";
  return w.Write();
}

std::string SampleSkeleton() {
  mesh::SkeletonWriter w;
  for (std::uint16_t h = 0; h < 3; ++h) {
    mesh::SkeletonWriter::BoneRecord b;
    b.handle = h;
    b.position = engine::Vec3(h, 1, 0);
    w.bones.push_back(b);
  }
  mesh::SkeletonWriter::KeyFrameRecord k0, k1;
  k1.time = 0.5f;
  k1.translation = engine::Vec3(1, 2, 3);
  k1.rotation = engine::Quaternion(0, 0.7f, 0, 0.7f);
  w.animations.push_back({"run", 1.0f, {{0, {k0, k1}}, {2, {k1}}}});
  w.animations.push_back({"idle", 2.0f, {{1, {k0}}}});
  return w.Write();
}

template <class Check>
void Fuzz(const std::string& good, Check check, unsigned seed) {
  QuietLog quiet;
  std::mt19937 rng(seed);
  const auto until = Clock::now() + std::chrono::milliseconds(1500);
  for (int i = 0; i < 20000 && Clock::now() < until; ++i) {
    std::string bytes;
    if (i % 8 == 0) {
      bytes.resize(rng() % 256);
      for (char& c : bytes) c = char(rng());
      // Half the random files start with a good header, so the chunk reader is reached.
      if (rng() & 1) bytes = good.substr(0, 30) + bytes;
    } else {
      bytes = Mutate(good, rng);
    }
    SCOPED_TRACE(i);
    check(bytes);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(MeshFuzzTest, RandomAndMutatedMeshFilesStayWithinTheirData) {
  Fuzz(SampleMesh(), CheckMesh, 1234);
}

TEST(MeshFuzzTest, RandomAndMutatedSkeletonFilesStayWithinTheirData) {
  Fuzz(SampleSkeleton(), CheckSkeleton, 4321);
}

}  // namespace
