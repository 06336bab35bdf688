/*
 * Prints the contents of a skeleton file, or writes one from an XML description. RunSkeleton picks
 * the action from the exact argument count and words. Info loads the file into memory, checks its
 * header, imports it into a mesh::Skeleton and lists bones and animations. Build lets
 * ReadSkeletonDesc fill a SkeletonDesc, whose writer turns the records into the bytes that go to
 * disk. A failure is reported through fail() or by ReadModelFile's result and ends in kFailed.
 */
#include "tools/rrtool/skeleton_command.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/byte_buffer.h"
#include "mesh/skeleton.h"
#include "mesh/skeleton_serializer.h"
#include "tools/rrtool/command.h"
#include "tools/rrtool/mesh_command.h"
#include "tools/rrtool/skeleton_desc.h"
#include "tools/rrtool/tool_support.h"

namespace rrtool {
namespace {

const char kUsageText[] =
    "usage: rrtool skeleton info FILE   bones (handle, parent) and animations (name, length,\n"
    "                                   track count)\n"
    "       rrtool skeleton build DESC.xml --out FILE\n"
    "                                   a skeleton file from a description (tools/README.md)\n";

int Info(const char* path) {
  std::string bytes;
  if (!ReadModelFile("skeleton", path, bytes)) return kFailed;
  core::ByteBuffer buf;
  buf.setExternal(bytes.empty() ? nullptr : &bytes[0], std::uint32_t(bytes.size()));
  // The game reads on after a wrong header; a tool says the file is not what it claims.
  mesh::SkeletonSerializer reader;
  if (!reader.readFileHeader(&buf)) {
    fail("skeleton", std::string(path) + " is not a skeleton file (no \"" +
                         mesh::SkeletonSerializer::kVersion + "\" header)");
    return kFailed;
  }
  // The header check moved the read position, so it goes back to the start and importSkeleton sees
  // the file from its first byte.
  buf.setReadPos(0);
  mesh::Skeleton s(path, nullptr);
  reader.importSkeleton(&buf, &s);
  std::FILE* o = out();
  unsigned bones = 0;
  // getNumBones is one past the highest handle, and a handle without a bone gives null. With bones
  // 0 and 2 it returns 3, and the count here is 2.
  for (std::uint16_t h = 0, n = s.getNumBones(); h < n; ++h)
    if (s.getBone(h)) ++bones;
  std::fprintf(o, "%s: %u bones (handles 0 to %d), %u animations\n", path, bones,
               int(s.getNumBones()) - 1, unsigned(s.getNumAnimations()));
  // Bones carry their whole transform in model space: there is no parent to show.
  for (std::uint16_t h = 0, n = s.getNumBones(); h < n; ++h) {
    const mesh::Bone* b = s.getBone(h);
    if (!b) {
      std::fprintf(o, "bone %u: missing (identity)\n", unsigned(h));
      continue;
    }
    const engine::Vec3& p = b->getPosition();
    std::fprintf(o, "bone %u: parent none, position (%g, %g, %g)\n", unsigned(h), p.x, p.y, p.z);
  }
  for (std::uint16_t i = 0, n = s.getNumAnimations(); i < n; ++i) {
    const mesh::KAnimation* a = s.getAnimation(i);
    unsigned missing = 0;
    for (const auto& t : a->getNodeTracks())
      if (!s.getBone(t.first)) ++missing;
    std::fprintf(o, "animation \"%s\": length %g s, %u tracks", a->getName().c_str(),
                 a->getLength(), unsigned(a->getNumNodeTracks()));
    if (missing) std::fprintf(o, " (%u for bones the skeleton lacks)", missing);
    std::fputc('\n', o);
  }
  return kOk;
}

// The description is read and checked in full before the output is opened, so a bad description
// leaves an existing output file as it was.
int Build(const char* input, const char* output) {
  std::string text;
  if (!ReadModelFile("skeleton", input, text)) return kFailed;
  SkeletonDesc desc;
  std::string error;
  if (!ReadSkeletonDesc(text, input, desc, error)) {
    fail("skeleton", std::string(input) + ": " + error);
    return kFailed;
  }
  const std::string bytes = desc.writer.Write();
  std::FILE* f = std::fopen(output, "wb");
  bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, since buffered bytes may fail to reach the disk only then.
  if (f) written = std::fclose(f) == 0 && written;
  if (!written) {
    // A partly written file is removed. When fopen failed there is nothing of ours to remove.
    if (f) std::remove(output);
    fail("skeleton", std::string("cannot write ") + output);
    return kFailed;
  }
  std::size_t keys = 0;
  for (const auto& a : desc.writer.animations)
    for (const auto& t : a.tracks) keys += t.keyframes.size();
  std::fprintf(out(), "%s: %zu bones, %zu animations, %zu keys\n", output, desc.writer.bones.size(),
               desc.writer.animations.size(), keys);
  return kOk;
}

}  // namespace

int RunSkeleton(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsageText, out());
    return kOk;
  }
  if (argc == 3 && !std::strcmp(argv[1], "info")) return Info(argv[2]);
  // The words are matched by position: --out must follow the description.
  if (argc == 5 && !std::strcmp(argv[1], "build") && !std::strcmp(argv[3], "--out"))
    return Build(argv[2], argv[4]);
  std::fputs(kUsageText, stderr);
  return kUsage;
}

}  // namespace rrtool
