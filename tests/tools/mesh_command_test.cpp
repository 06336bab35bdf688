// rrtool mesh and rrtool skeleton driven as a content team uses them: make a mesh from an OBJ
// file, load it back through the game's reader, inspect mesh and skeleton files, and refuse
// files that are not what they claim.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_buffer.h"
#include "mesh/k_animation.h"
#include "mesh/mesh_writer.h"
#include "mesh/node_animation_track.h"
#include "mesh/res_mesh.h"
#include "mesh/skeleton.h"
#include "mesh/skeleton_serializer.h"
#include "mesh/skeleton_writer.h"
#include "mesh/transform_key_frame.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/rrtool_run.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

using rrtooltest::Result;
using rrtooltest::Rrtool;

// Feeds the file's bytes to the game's own reader. The resource name is fixed and differs from the
// path on disk; its directory is what the skeleton path of a loaded mesh starts with, as in
// effect/mesh/toy.skeleton below. Keep Present inside this function, while bytes is alive, since
// SetAsEmbeded is handed only a pointer and a size.
std::unique_ptr<mesh::ResMesh> Load(const std::string& path) {
  const std::string bytes = readFile(path);
  auto m = std::make_unique<mesh::ResMesh>("effect/mesh/out.mesh", nullptr);
  m->SetAsEmbeded(bytes.data(), unsigned(bytes.size()));
  m->Present();
  return m;
}

// Vertex fields are read from raw bytes; memcpy avoids the alignment and aliasing trouble of a
// pointer cast.
float FloatAt(const std::uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

TEST(RrtoolMeshTest, FromObjMakesAMeshTheGameReads) {
  TempDir dir;
  // A coloured quad (a fan of 2 triangles) and a triangle sharing its corners through negative
  // indices and a different texture coordinate, so the corner (1, 5) is a new vertex.
  ASSERT_TRUE(writeFile(dir.file("in.obj"),
                        "# quad\nusemtl Hero/Skin\n"
                        "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 1 1 0 0 0 1\nv 0 1 0 1 1 1\n"
                        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\nvn 0 0 1\n"
                        "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
                        "g back\ns off\nf -4/1 -2/5 -1//1\n"));
  // The quad gives vertices 0 to 3. With four positions read, -4/1 means position 1 with
  // coordinate 1 and reuses vertex 0, though it names no normal; -2/5 is position 3 with a new
  // coordinate and -1//1 is position 4 with none, which add vertices 4 and 5.
  Result r = Rrtool(dir, {"mesh", "from-obj", dir.file("in.obj"), dir.file("out.mesh")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dir.file("out.mesh") + ": 6 vertices, 3 triangles, vertex colours\n");

  auto m = Load(dir.file("out.mesh"));
  ASSERT_EQ(m->GetVertexCount(), 6u);
  // Position 12 bytes, texture coordinate 8 and colour 4 make 24, with the parts at offsets 0, 12
  // and 20.
  ASSERT_EQ(m->GetVertexSize(), 24u);
  EXPECT_TRUE(m->HasColour());
  EXPECT_FALSE(m->HasSkeleton());
  std::vector<std::uint16_t> idx(m->GetIndexCount());
  std::memcpy(idx.data(), m->GetIndexBuffer(), idx.size() * 2);
  // The quad is cut from its first corner into 0 1 2 and 0 2 3; the last three indices are the
  // second face.
  EXPECT_EQ(idx, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 0, 4, 5}));
  const std::uint8_t* v1 = m->GetVertexBuffer() + 24;  // (1, 0, 0), uv (1, 0), green
  EXPECT_EQ(FloatAt(v1), 1.0f);
  EXPECT_EQ(FloatAt(v1 + 12), 1.0f);
  // Colour bytes come in the order red, green, blue, alpha, and alpha is 255 when the OBJ file
  // gives only three values.
  EXPECT_EQ(std::vector<int>(v1 + 20, v1 + 24), (std::vector<int>{0, 255, 0, 255}));
  const std::uint8_t* v4 = m->GetVertexBuffer() + 4 * 24;  // (1, 1, 0) with uv (0.5, 0.5)
  EXPECT_EQ(FloatAt(v4 + 4), 1.0f);
  EXPECT_EQ(FloatAt(v4 + 12), 0.5f);

  r = Rrtool(dir, {"mesh", "info", dir.file("out.mesh")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dir.file("out.mesh") +
                       ": 6 vertices of 24 bytes, 9 indices, 1 submeshes, vertex colours\n"
                       "submesh 0: material \"Hero/Skin\", 6 vertices, 9 indices\n"
                       "  position float3 source 0 offset 0 index 0\n"
                       "  texture_coordinates float2 source 0 offset 12 index 0\n"
                       "  diffuse colour_abgr source 0 offset 20 index 0\n"
                       "skeleton: none\n");
}

// Each input breaks one rule, and the message names the line at fault where there is one. Error
// output is compared whole, so extra lines fail too.
TEST(RrtoolMeshTest, FromObjRefusesWhatItCannotUse) {
  struct {
    const char* obj;
    const char* message;
  } cases[] = {
      {"v 0 0 0\nv 1 0 0\n", "no faces"},
      {"v 0 0 0\nv 1 0 0\nf 1 2\n", "line 3: a face needs at least 3 corners"},
      {"v 0 0 0\nv 1 0 0\nf 1 2 3\n", "line 3: corner \"3\" names no vertex read so far"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/2 2 3\n",
       "line 4: corner \"1/2\" names no vertex read so far"},
      {"v 0 zero 0\n", "line 1: \"zero\" is not a number"},
      {"v 0 0\n",
       "line 1: a vertex has 3 coordinates, optionally followed by 3 or 4 colour values"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.obj);
    ASSERT_TRUE(writeFile(dir.file("bad.obj"), c.obj));
    Result r = Rrtool(dir, {"mesh", "from-obj", dir.file("bad.obj"), dir.file("bad.mesh")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rrtool mesh: " + dir.file("bad.obj") + ": " + c.message + "\n");
    EXPECT_EQ(readFile(dir.file("bad.mesh")), "");  // nothing written
  }
}

TEST(RrtoolMeshTest, InfoShowsEverySubmeshAndTheSkeletonLink) {
  TempDir dir;
  mesh::MeshWriter w;
  for (unsigned n : {3u, 4u}) {
    mesh::MeshWriter::SubMesh sm;
    sm.material = n == 3 ? "Body" : "Cloak";
    sm.declaration = mesh::MeshWriter::StandardDeclaration(false);
    sm.vertexCount = n;
    // The layout without colour takes 12 + 8 = 20 bytes a vertex. The content can stay zero
    // because info prints only counts and layout; the totals are 3 + 4 = 7 vertices and 2 * 3 = 6
    // indices.
    sm.vertices.resize(n * 20);
    sm.indices = {0, 1, 2};
    w.submeshes.push_back(sm);
  }
  // The link is a bare file name, which info resolves against the mesh file's directory, so
  // models/hero.mesh leads to models/hero.skeleton. That file is not created here: info only names
  // it.
  w.skeletonLink = "hero.skeleton";
  ASSERT_TRUE(writeFile(dir.file("models/hero.mesh"), w.Write()));
  Result r = Rrtool(dir, {"mesh", "info", dir.file("models/hero.mesh")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string layout =
      "  position float3 source 0 offset 0 index 0\n"
      "  texture_coordinates float2 source 0 offset 12 index 0\n";
  EXPECT_EQ(
      r.out,
      dir.file("models/hero.mesh") +
          ": 7 vertices of 20 bytes, 6 indices, 2 submeshes\n"
          "submesh 0: material \"Body\", 3 vertices, 3 indices\n" +
          layout +
          "submesh 1: material \"Cloak\", 4 vertices, 3 indices (layout of submesh 0 used)\n" +
          layout + "skeleton: \"hero.skeleton\" (loads " + dir.file("models/hero.skeleton") +
          ")\n");
}

TEST(RrtoolMeshTest, InfoRefusesFilesThatAreNotMeshes) {
  TempDir dir;
  mesh::MeshWriter w;
  std::string good = w.Write();
  std::string noMesh = good.substr(0, 2 + 23);  // the header alone
  std::string wrong = good;
  // The header text begins after 2 bytes, so offset 5 hits the "s" of "[Mesh": one changed letter
  // is enough for refusal.
  wrong[5] = 'm';
  ASSERT_TRUE(writeFile(dir.file("header.mesh"), noMesh));
  ASSERT_TRUE(writeFile(dir.file("wrong.mesh"), wrong));
  struct {
    std::string file, message;
  } cases[] = {
      {"header.mesh", " holds no mesh chunk"},
      {"wrong.mesh", " is not a mesh file (no \"[MeshSerializer_v1.41]\" header)"},
      {"missing.mesh", ""},
  };
  for (const auto& c : cases) {
    Result r = Rrtool(dir, {"mesh", "info", dir.file(c.file)});
    EXPECT_EQ(r.status, 1) << c.file;
    // An empty message marks the missing file, whose error has the path at its end. The search
    // below accepts other output around this line.
    const std::string line = c.message.empty() ? "rrtool mesh: cannot read " + dir.file(c.file)
                                               : "rrtool mesh: " + dir.file(c.file) + c.message;
    EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Rrtool(dir, {"mesh", "info"}).status, 2);
}

TEST(RrtoolSkeletonTest, InfoShowsBonesAndAnimationsAndRefusesOtherFiles) {
  TempDir dir;
  mesh::SkeletonWriter w;
  // Handles are written out of order and skip 2, so the listing has to go by handle and show the
  // gap as a missing bone: 3 records, but handles 0 to 3.
  for (std::uint16_t h : {1, 0, 3}) {
    mesh::SkeletonWriter::BoneRecord b;
    b.handle = h;
    b.position = engine::Vec3(h, 0.5f, 0);
    w.bones.push_back(b);
  }
  mesh::SkeletonWriter::KeyFrameRecord k;
  // Bones 0 and 1 exist and 9 does not, hence 3 tracks of which 1 is for a bone the skeleton
  // lacks. The output lists idle first although walk is added first.
  w.animations.push_back({"walk", 1.5f, {{0, {k}}, {1, {k}}, {9, {k}}}});
  w.animations.push_back({"idle", 4.0f, {}});
  ASSERT_TRUE(writeFile(dir.file("hero.skeleton"), w.Write()));
  Result r = Rrtool(dir, {"skeleton", "info", dir.file("hero.skeleton")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            dir.file("hero.skeleton") +
                ": 3 bones (handles 0 to 3), 2 animations\n"
                "bone 0: parent none, position (0, 0.5, 0)\n"
                "bone 1: parent none, position (1, 0.5, 0)\n"
                "bone 2: missing (identity)\n"
                "bone 3: parent none, position (3, 0.5, 0)\n"
                "animation \"idle\": length 4 s, 0 tracks\n"
                "animation \"walk\": length 1.5 s, 3 tracks (1 for bones the skeleton lacks)\n");

  mesh::MeshWriter mw;
  ASSERT_TRUE(writeFile(dir.file("a.mesh"), mw.Write()));
  r = Rrtool(dir, {"skeleton", "info", dir.file("a.mesh")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rrtool skeleton: " + dir.file("a.mesh") +
                       " is not a skeleton file (no \"[Serializer_v1.10]\" header)\n");
}

}  // namespace

namespace {

// A skeleton description built into a skeleton file, and an OBJ file whose groups name its
// bones made into a skinned mesh: the game's readers see the bones, a key turned about its
// pivot, and every vertex bound to the bones of the faces that use it.
TEST(RrtoolSkeletonTest, BuildAndSkinnedMeshFromADescription) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("toy.xml"),
                        "<skeleton>\n  <bone name=\"body\"/>\n  <bone name=\"arm\"/>\n"
                        "  <animation name=\"wave\" length=\"1\">\n"
                        "    <track bone=\"arm\" pivot=\"10 0 0\">\n"
                        "      <key time=\"0\"/><key time=\"0.5\" turn=\"90\" move=\"0 2 0\"/>\n"
                        "    </track>\n  </animation>\n</skeleton>\n"));
  Result r =
      Rrtool(dir, {"skeleton", "build", dir.file("toy.xml"), "--out", dir.file("toy.skeleton")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dir.file("toy.skeleton") + ": 2 bones, 1 animations, 2 keys\n");
  const std::string bytes = readFile(dir.file("toy.skeleton"));
  core::ByteBuffer buf;
  // The buffer gets the address of the string's own bytes, so keep bytes unchanged and alive until
  // the import is done.
  buf.setExternal(const_cast<char*>(bytes.data()), std::uint32_t(bytes.size()));
  mesh::Skeleton s("toy.skeleton", nullptr);
  mesh::SkeletonSerializer().importSkeleton(&buf, &s);
  ASSERT_EQ(s.getNumBones(), 2);
  const mesh::KAnimation* a = s.getAnimation(0);
  ASSERT_NE(a, nullptr);
  // Handles follow the order of the bone elements: body is 0 and arm is 1, so the arm's track is
  // asked for by 1.
  const mesh::NodeAnimationTrack* t = a->getNodeTrack(1);
  ASSERT_NE(t, nullptr);
  // A quarter turn about (10, 0, 0) takes the origin to (10, -10, 0); then up by 2.
  const mesh::TransformKeyFrame* k = t->getKeyFrame(1);
  ASSERT_NE(k, nullptr);
  // The origin lies at (-10, 0, 0) from the pivot; a quarter turn makes that (0, -10, 0), and
  // adding the pivot (10, 0, 0) and the move (0, 2, 0) gives (10, -8, 0). The key holds this sum
  // as its translation, so the pivot is already worked in.
  EXPECT_NEAR(k->translation.x, 10.0f, 1e-4f);
  EXPECT_NEAR(k->translation.y, -8.0f, 1e-4f);
  EXPECT_NEAR(k->rotation.rotate(engine::Vec3(1, 0, 0)).y, 1.0f, 1e-5f);

  // Vertex 1 is used by faces of both bones; the last face ("g default") binds nothing.
  ASSERT_TRUE(writeFile(dir.file("toy.obj"),
                        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 2 0 0\nv 2 1 0\n"
                        "g body\nf 1 2 3\ng arm\nf 2 4 5\ng default\nf 3 5 4\n"));
  r = Rrtool(dir, {"mesh", "from-obj", dir.file("toy.obj"), dir.file("toy.mesh"), "--skeleton",
                   dir.file("toy.xml")});
  ASSERT_EQ(r.status, 0) << r.err;
  // A vertex is bound once to each bone whose face uses it: body takes vertices 0, 1, 2 and arm
  // takes 1, 3, 4, which makes 6 assignments for 5 vertices.
  EXPECT_EQ(r.out,
            dir.file("toy.mesh") +
                ": 5 vertices, 3 triangles, 6 bone assignments, skeleton \"toy.skeleton\"\n");
  auto m = Load(dir.file("toy.mesh"));
  EXPECT_STREQ(m->GetSkeletonPath(), "effect/mesh/toy.skeleton");
  const auto& w = m->GetBoneWeights();
  ASSERT_GE(w.size(), 4u);
  EXPECT_EQ(w[0].bones[0], 0u);
  EXPECT_FLOAT_EQ(w[0].weights[0], 1.0f);
  // The two bones of the shared vertex may come in either order; a sum of 1 fits only handles 0
  // and 1. The weight is split evenly, 1 / 2 = 0.5.
  EXPECT_EQ(w[1].bones[0] + w[1].bones[1], 1u);
  EXPECT_FLOAT_EQ(w[1].weights[0], 0.5f);
  EXPECT_FLOAT_EQ(w[1].weights[1], 0.5f);
  // Vertex 3 also belongs to the default face, which must not change its bone.
  EXPECT_EQ(w[3].bones[0], 1u);
}

// Covers the description's rules in the order structure, names, references and key times, each
// with its full error text. The last input's key has both turn "x" and no time; the time is what
// gets reported.
TEST(RrtoolSkeletonTest, BuildRefusesWhatItCannotUse) {
  struct {
    const char* desc;
    const char* message;
  } cases[] = {
      {"<bones/>", "the root element is not <skeleton>"},
      {"<skeleton/>", "the skeleton has no <bone>"},
      {"<skeleton><bone name=\"a\"/><bone name=\"a\"/></skeleton>",
       "line 1: <bone> name \"a\" is used already"},
      {"<skeleton><bone name=\"a\"/><animation name=\"w\" length=\"1\"><track bone=\"b\"/>"
       "</animation></skeleton>",
       "line 1: <track> bone \"b\" is not a bone of the skeleton"},
      {"<skeleton><bone name=\"a\"/><animation name=\"w\" length=\"1\"><track bone=\"a\">"
       "<key time=\"0.5\"/><key time=\"0.2\"/></track></animation></skeleton>",
       "line 1: <key> time comes before the key above it"},
      {"<skeleton><bone name=\"a\"/><animation name=\"w\" length=\"1\"><track bone=\"a\">"
       "<key turn=\"x\"/></track></animation></skeleton>",
       "line 1: <key> time is missing"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    ASSERT_TRUE(writeFile(dir.file("bad.xml"), c.desc));
    Result r =
        Rrtool(dir, {"skeleton", "build", dir.file("bad.xml"), "--out", dir.file("bad.skeleton")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rrtool skeleton: " + dir.file("bad.xml") + ": " + c.message + "\n");
    // A refused description must leave no skeleton file behind; since the cases share one output
    // path, a file left by an earlier one would show here too.
    EXPECT_EQ(readFile(dir.file("bad.skeleton")), "");
  }
  // A group that names no bone of the description.
  ASSERT_TRUE(writeFile(dir.file("ok.xml"), "<skeleton><bone name=\"a\"/></skeleton>"));
  ASSERT_TRUE(writeFile(dir.file("bad.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\ng tail\nf 1 2 3\n"));
  Result r = Rrtool(dir, {"mesh", "from-obj", dir.file("bad.obj"), dir.file("bad.mesh"),
                          "--skeleton", dir.file("ok.xml")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rrtool mesh: " + dir.file("bad.obj") +
                       ": line 4: group \"tail\" is not a bone of the skeleton\n");
}

}  // namespace
