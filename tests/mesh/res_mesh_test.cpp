// ResMesh and MeshSerializer: files made by the library's writer, merged, weighted and skinned;
// then damaged files and the answer each gets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/data.h"
#include "mesh/chunk_writer.h"
#include "mesh/mesh_manager.h"
#include "mesh/mesh_serializer.h"
#include "resource/resource_protocol.h"
#include "tests/mesh/mesh_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using mesh::MeshSerializer;
using mesh::MeshWriter;
using mesh::ResMesh;
using meshtest::FloatAt;
using meshtest::Indices;
using meshtest::ParseMesh;
using meshtest::Strip;

TEST(ResMeshTest, TwoSubmeshesMergeIntoOneBufferWithOffsetIndices) {
  MeshWriter w;
  w.submeshes.push_back(Strip(3, {0, 1, 2}, 0.0f));
  w.submeshes.push_back(Strip(4, {0, 1, 2, 3}, 10.0f));
  auto m = ParseMesh(w.Write());

  EXPECT_EQ(m->GetState(), resource::ResObj::kReady);
  EXPECT_EQ(m->GetVertexCount(), 7u);
  EXPECT_EQ(m->GetVertexSize(), 20u);
  EXPECT_EQ(m->GetVertexBufferSize(), 140u);
  EXPECT_EQ(Indices(*m), (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(m->GetIndexBufferSize(), 14u);
  // The second submesh's vertices follow the first's in file order.
  const float xs[7] = {0, 1, 2, 10, 11, 12, 13};
  for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(FloatAt(m->GetVertexBuffer() + i * 20), xs[i]);
  // The file's bytes are gone once parsed.
  EXPECT_EQ(m->GetData().size(), 0u);
}

// Position, texture coordinates and colour in one stream: 24 bytes at offsets 0, 12, 20.
void ExpectColourLayout(const ResMesh& m) {
  ASSERT_EQ(m.GetVertexElements().size(), 3u);
  EXPECT_EQ(m.GetVertexSize(), 24u);
  EXPECT_TRUE(m.HasColour());
  const unsigned offsets[3] = {0, 12, 20};
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(m.GetVertexElements()[i].offset, offsets[i]);
    EXPECT_EQ(m.GetVertexElements()[i].source, 0u);
  }
}

TEST(ResMeshTest, OnlyTheFirstDeclarationCounts) {
  MeshWriter w;
  w.submeshes.push_back(Strip(3, {0, 1, 2}, 0.0f, /*colour=*/true));
  w.submeshes.push_back(Strip(3, {0, 1, 2}, 5.0f, /*colour=*/false));
  auto m = ParseMesh(w.Write());

  ExpectColourLayout(*m);
  // The second submesh's 20-byte vertices land in 24-byte slots, the colour left zero.
  EXPECT_EQ(FloatAt(m->GetVertexBuffer() + 3 * 24), 5.0f);
  std::uint32_t colour = 1;
  std::memcpy(&colour, m->GetVertexBuffer() + 3 * 24 + 20, 4);
  EXPECT_EQ(colour, 0u);
}

TEST(ResMeshTest, DeclarationOffsetsAreRewrittenAsRunningSums) {
  // Elements declared on two sources with their own offsets become one stream.
  MeshWriter w;
  MeshWriter::SubMesh sm = Strip(1, {});
  sm.declaration[1].source = 1;
  sm.declaration[1].offset = 0;
  sm.declaration.push_back({});
  sm.declaration.back().type = mesh::VET_COLOUR_ARGB;
  sm.declaration.back().semantic = mesh::VES_DIFFUSE;
  sm.declaration.back().source = 2;
  sm.vertices.resize(24);
  w.submeshes.push_back(sm);
  auto m = ParseMesh(w.Write());
  ExpectColourLayout(*m);
}

TEST(ResMeshTest, BoneSlotsKeepFourDistinctBonesInOrder) {
  // Assignments to bones 1, 2, 1, 3, 4, 5: the repeated 1 and the fifth bone are dropped,
  // both in the file reader and in AddBoneAssignment.
  const std::uint16_t bones[6] = {1, 2, 1, 3, 4, 5};
  MeshWriter w;
  w.submeshes.push_back(Strip(2, {0, 1, 0}));
  w.submeshes.push_back(Strip(2, {0, 1, 1}));
  for (std::uint16_t b : bones) w.submeshes[1].boneAssignments.push_back({1, b, 0.25f});
  auto m = ParseMesh(w.Write());
  ASSERT_EQ(m->GetBoneWeights().size(), 4u);  // up to the last weighted vertex (2 + 1)
  const mesh::VertexWeights& vw = m->GetBoneWeights()[3];
  EXPECT_EQ(std::vector<std::uint32_t>(vw.bones, vw.bones + 4),
            (std::vector<std::uint32_t>{1, 2, 3, 4}));
  for (float f : vw.weights) EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(m->GetBoneWeights()[0].weights[0], 0.0f);

  ResMesh direct("m", nullptr);
  const unsigned expected[6] = {0, 1, 0, 2, 3, 4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(direct.AddBoneAssignment(7, bones[i], 0.5f), expected[i]);
  EXPECT_EQ(direct.GetBoneWeights().size(), 8u);
}

TEST(ResMeshTest, SkeletonPathIsTheLinkBesideTheMeshName) {
  struct {
    const char* mesh_name;
    const char* link;
    const char* path;
  } cases[] = {
      {"models/hero.mesh", "hero.skeleton", "models/hero.skeleton"},
      {"a/b/c.mesh", "x.skeleton", "a/b/x.skeleton"},
      {"models/hero.mesh", "", "models/"},
      {"hero.mesh", "hero.skeleton", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mesh_name + std::string(" + ") + c.link);
    ResMesh m(c.mesh_name, nullptr);
    m.SetSkeletonName(c.link);
    EXPECT_STREQ(m.GetSkeletonPath(), c.path);
    EXPECT_EQ(m.HasSkeleton(), c.path[0] != '\0');
  }
  MeshWriter w;
  w.submeshes.push_back(Strip(3, {0, 1, 2}));
  w.skeletonLink = "hero.skeleton";
  EXPECT_STREQ(ParseMesh(w.Write(), "models/hero.mesh")->GetSkeletonPath(), "models/hero.skeleton");
}

TEST(ResMeshTest, AnimateVerticesWritesWeightedBonePositions) {
  MeshWriter w;
  w.submeshes.push_back(Strip(3, {0, 1, 2}, 1.0f));
  // Vertex 0 half bone 0 (identity), half bone 1 (a move by (0, 4, 0)); vertex 1 only bone 1;
  // vertex 2 has no weights.
  w.submeshes[0].boneAssignments = {{0, 0, 0.5f}, {0, 1, 0.5f}, {1, 1, 1.0f}};
  auto m = ParseMesh(w.Write());
  std::vector<unsigned char> out(m->GetVertexBuffer(),
                                 m->GetVertexBuffer() + m->GetVertexBufferSize());
  std::memset(out.data() + 40, 0x7F, 4);  // vertex 2's x: left alone
  engine::Mat4 bones[2] = {engine::Mat4(), engine::Mat4::translation(0, 4, 0)};
  ASSERT_TRUE(m->AnimateVertices(bones, 2, out.data(), unsigned(out.size())));
  EXPECT_EQ(FloatAt(out.data() + 0), 1.0f);
  EXPECT_EQ(FloatAt(out.data() + 4), 2.0f);
  EXPECT_EQ(FloatAt(out.data() + 20), 2.0f);
  EXPECT_EQ(FloatAt(out.data() + 24), 4.0f);
  std::uint32_t untouched;
  std::memcpy(&untouched, out.data() + 40, 4);
  EXPECT_EQ(untouched, 0x7F7F7F7Fu);

  // A bone beyond the count ends the sum: with no bones every weighted vertex goes to 0.
  ASSERT_TRUE(m->AnimateVertices(bones, 0, out.data(), unsigned(out.size())));
  for (unsigned v = 0; v < 2; ++v)
    for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(FloatAt(out.data() + v * 20 + c * 4), 0.0f);
  EXPECT_FALSE(m->AnimateVertices(bones, 2, out.data(), unsigned(out.size() - 1)));

  // A layout without a 3-float position at the front has nothing to skin: 8-byte vertices
  // would otherwise be read and written 12 bytes at a time, past the last one.
  MeshWriter small;
  small.submeshes.push_back(Strip(2, {0, 1, 1}));
  small.submeshes[0].declaration.erase(small.submeshes[0].declaration.begin());
  small.submeshes[0].vertices.resize(16);
  small.submeshes[0].boneAssignments = {{1, 0, 1.0f}};
  auto flat = ParseMesh(small.Write());
  ASSERT_EQ(flat->GetVertexSize(), 8u);
  std::vector<unsigned char> flatOut(flat->GetVertexBufferSize());
  EXPECT_FALSE(flat->AnimateVertices(bones, 2, flatOut.data(), unsigned(flatOut.size())));
}

TEST(ResMeshTest, SkippedChunksArePassedOverAndAnUnknownOneEndsTheMesh) {
  // Each skipped chunk holds bytes that would read as a submesh if they were not skipped.
  const std::string sub = [] {
    MeshWriter one;
    one.submeshes.push_back(Strip(3, {0, 1, 2}));
    std::string s = one.Write();
    return s.substr(2 + std::strlen(MeshSerializer::kVersion) + 1 + 7);  // the submesh chunk
  }();
  for (std::uint16_t id : {0x5000, 0x7000, 0x9000, 0xA000}) {
    mesh::ChunkWriter w;
    w.fileHeader(MeshSerializer::kVersion);
    w.begin(MeshSerializer::M_MESH);
    w.u8(0);
    w.begin(id);
    w.bytes(sub.data(), sub.size());
    w.end();
    w.bytes(sub.data(), sub.size());
    w.begin(0x1234);  // unknown: the mesh ends, what came before is kept
    w.bytes(sub.data(), sub.size());
    w.end();
    w.end();
    auto m = ParseMesh(w.data());
    EXPECT_EQ(m->GetVertexCount(), 3u) << std::hex << id;
    EXPECT_EQ(m->GetIndexCount(), 3u) << std::hex << id;
  }
}

TEST(ResMeshTest, DepresentFreesTheBuffersAndKeepsTheSkeletonPath) {
  MeshWriter w;
  w.submeshes.push_back(Strip(3, {0, 1, 2}));
  w.submeshes[0].boneAssignments = {{0, 0, 1.0f}};
  w.skeletonLink = "s.skeleton";
  auto m = ParseMesh(w.Write());
  m->Depresent(false);
  EXPECT_EQ(m->GetState(), resource::ResObj::kRead);
  EXPECT_EQ(m->GetVertexBuffer(), nullptr);
  EXPECT_EQ(m->GetIndexBuffer(), nullptr);
  EXPECT_TRUE(m->GetVertexElements().empty());
  EXPECT_TRUE(m->GetBoneWeights().empty());
  EXPECT_STREQ(m->GetSkeletonPath(), "models/s.skeleton");
}

// ---- damaged files ---------------------------------------------------------------------------

std::string GoodFile() {
  MeshWriter w;
  w.submeshes.push_back(Strip(3, {0, 1, 2}));
  w.submeshes.push_back(Strip(4, {0, 1, 2, 3}, 10.0f));
  w.submeshes[1].boneAssignments = {{2, 3, 1.0f}};
  w.skeletonLink = "s.skeleton";
  return w.Write();
}

TEST(ResMeshBadInputTest, WrongHeadersLeaveTheMeshEmptyButReady) {
  std::string good = GoodFile();
  std::string wrongId = good, wrongText = good, longerText = good;
  wrongId[0] = 0x01;
  wrongText[10] = 'X';
  longerText.insert(2 + std::strlen(MeshSerializer::kVersion), " ");
  for (const std::string& bytes : {wrongId, wrongText, longerText, std::string()}) {
    testsupport::LogCapture log;
    auto m = ParseMesh(bytes);
    EXPECT_EQ(m->GetState(), resource::ResObj::kReady);
    EXPECT_EQ(m->GetVertexCount(), 0u);
    EXPECT_EQ(m->GetIndexCount(), 0u);
    EXPECT_EQ(m->GetVertexBuffer(), nullptr);
    if (!bytes.empty()) {
      EXPECT_TRUE(
          log.contains("MeshSerializer: models/test.mesh is not a mesh file (header is "
                       "not \"[MeshSerializer_v1.41]\")"));
    }
  }
}

TEST(ResMeshBadInputTest, EveryTruncationParsesWithinTheDataAndKeepsCountsBacked) {
  // Cut at every length: nothing is read outside the data (the sanitizer builds check that),
  // the parse ends, and whatever counts survive are backed by buffers of their size.
  const std::string good = GoodFile();
  for (std::size_t n = 0; n <= good.size(); ++n) {
    SCOPED_TRACE(n);
    auto m = ParseMesh(good.substr(0, n));
    EXPECT_EQ(m->GetVertexBufferSize(), m->GetVertexCount() * m->GetVertexSize());
    EXPECT_EQ(m->GetIndexBufferSize(), m->GetIndexCount() * m->GetIndexSize());
    for (std::uint16_t i : Indices(*m)) EXPECT_LT(i, m->GetVertexCount());
  }
}

TEST(ResMeshBadInputTest, ACutVertexBlockStaysZero) {
  // The file ends 10 bytes into the second submesh's vertex data: its vertex count stands and
  // its vertices read as zeros.
  const std::string good = GoodFile();
  MeshWriter first;
  first.submeshes.push_back(Strip(3, {0, 1, 2}));
  const std::size_t cut =
      good.find(std::string(reinterpret_cast<const char*>("\x00\x00\x20\x41"), 4));
  ASSERT_NE(cut, std::string::npos);  // 10.0f, the second submesh's first x
  testsupport::LogCapture log;
  auto m = ParseMesh(good.substr(0, cut + 10));
  EXPECT_EQ(m->GetVertexCount(), 7u);
  EXPECT_EQ(FloatAt(m->GetVertexBuffer() + 2 * 20), 2.0f);
  for (unsigned i = 3 * 20; i < 7 * 20; ++i) ASSERT_EQ(m->GetVertexBuffer()[i], 0) << i;
  EXPECT_TRUE(
      log.contains("MeshSerializer: models/test.mesh submesh 1: 4 vertices of 20 bytes, "
                   "the file ends first"));
}

TEST(ResMeshBadInputTest, ChunkLengthsThatLieDoNotStallOrEscape) {
  // A skipped chunk claiming 0, 3 or 5 bytes (less than its own header) or far more than the
  // file: the reader moves on from its header or to the end, and stops.
  for (std::uint32_t length : {0u, 3u, 5u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    mesh::ChunkWriter w;
    w.fileHeader(MeshSerializer::kVersion);
    w.begin(MeshSerializer::M_MESH);
    w.u8(0);
    for (int i = 0; i < 3; ++i) w.header(MeshSerializer::M_MESH_BOUNDS, length);
    w.end();
    auto m = ParseMesh(w.data());
    EXPECT_EQ(m->GetVertexCount(), 0u);
  }
}

TEST(ResMeshBadInputTest, IndicesAndAssignmentsBeyondTheirSubmeshAreBounded) {
  MeshWriter w;
  w.submeshes.push_back(Strip(3, {0, 1, 2}));
  w.submeshes.push_back(Strip(3, {0, 7, 2, 65535}));
  w.submeshes[1].boneAssignments = {{1, 2, 1.0f}, {3, 2, 1.0f}, {4000000000u, 1, 1.0f}};
  testsupport::LogCapture log;
  auto m = ParseMesh(w.Write());
  EXPECT_EQ(Indices(*m), (std::vector<std::uint16_t>{0, 1, 2, 3, 3, 5, 3}));
  ASSERT_EQ(m->GetBoneWeights().size(), 5u);
  EXPECT_EQ(m->GetBoneWeights()[4].bones[0], 2u);
  EXPECT_TRUE(
      log.contains("MeshSerializer: models/test.mesh submesh 1: 2 indices past its 3 "
                   "vertices, set to its first vertex"));
  EXPECT_TRUE(
      log.contains("MeshSerializer: models/test.mesh submesh 1: 2 bone assignments past "
                   "its 3 vertices dropped"));
}

TEST(ResMeshBadInputTest, CountsBeyondWhatAMeshMayHoldLeaveItEmpty) {
  // A vertex count of 4 billion (the data cannot back it) and an index count of 2^31.
  for (int field = 0; field < 2; ++field) {
    MeshWriter w;
    w.submeshes.push_back(Strip(3, {0, 1, 2}));
    std::string bytes = w.Write();
    if (field == 0) {
      const std::size_t at = bytes.find(std::string("\x00\x50", 2));  // geometry header
      ASSERT_NE(at, std::string::npos);
      std::memcpy(&bytes[at + 6], "\xFF\xFF\xFF\xFF", 4);
    } else {
      const std::size_t at = bytes.find("Material/Default\n") + 17 + 1;
      std::memcpy(&bytes[at], "\x00\x00\x00\x80", 4);
    }
    testsupport::LogCapture log;
    auto m = ParseMesh(bytes);
    EXPECT_EQ(m->GetVertexCount(), 0u) << field;
    EXPECT_EQ(m->GetIndexCount(), 0u) << field;
    EXPECT_EQ(m->GetVertexBuffer(), nullptr);
    // The index block is not there, so the rest of the submesh reads out of step: no vertices,
    // and the indices go with them.
    EXPECT_TRUE(log.mentions(field == 0
                                 ? "more than a mesh may hold; left empty"
                                 : "has 2147483648 indices and no vertices; indices dropped"))
        << field;
  }
}

TEST(ResMeshBadInputTest, ASkeletonLinkOver2047CharactersKeepsItsFirst2047) {
  MeshWriter w;
  w.submeshes.push_back(Strip(3, {0, 1, 2}));
  w.skeletonLink = std::string(3000, 'k');
  testsupport::LogCapture log;
  auto m = ParseMesh(w.Write(), "m/x.mesh");
  EXPECT_EQ(std::string(m->GetSkeletonPath()), "m/" + std::string(2047, 'k'));
  EXPECT_EQ(m->GetVertexCount(), 3u);
  EXPECT_TRUE(
      log.contains("MeshSerializer: m/x.mesh skeleton link of 3000 characters cut to 2047"));
}

// ---- registry --------------------------------------------------------------------------------

struct Target : resource::ResourceProtocol {
  void setResource(resource::ResObj* res, void*) override { got.push_back(res); }
  std::vector<resource::ResObj*> got;
};

TEST(MeshManagerTest, PresentsMeshesFromMemoryAndWarnsOfASecondRegistry) {
  testsupport::LogCapture log;
  mesh::MeshManager* first = mesh::sharedMeshManger();
  EXPECT_EQ(mesh::sharedMeshManger(), first);
  auto* second = new mesh::MeshManager();
  EXPECT_TRUE(log.contains("MeshManager:Attempted to allocate a second instance of a singleton."));
  EXPECT_EQ(mesh::sharedMeshManger(), second);

  const std::string bytes = GoodFile();
  engine::Data data(bytes.data(), bytes.size());
  Target target;
  resource::ResObj* res = nullptr;
  second->AsyncPresent(&data, "models/hero.mesh", {&target, nullptr}, &res, 4);
  ASSERT_EQ(target.got.size(), 1u);
  auto* m = static_cast<ResMesh*>(res);
  EXPECT_EQ(second->GetMesh("models/hero.mesh"), m);
  EXPECT_EQ(m->GetState(), resource::ResObj::kReady);
  EXPECT_EQ(m->GetVertexCount(), 7u);
  EXPECT_STREQ(m->GetSkeletonPath(), "models/s.skeleton");

  mesh::MeshManager::releaseInstance();
  first->release();
}

}  // namespace
