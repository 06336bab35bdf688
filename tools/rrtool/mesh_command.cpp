/*
 * Describes a mesh file, or makes one from OBJ text, static or bound to a skeleton. Files to be
 * read pass through ReadModelFile, which limits their size before they are parsed. For a
 * description the serializer fills a mesh object and keeps per-submesh summaries beside it, and
 * the report draws on both. For a conversion the OBJ reader fills a MeshWriter, which then writes
 * the output; a skeleton description is read first because its bone list is needed while the
 * groups are parsed.
 */
#include "tools/rrtool/mesh_command.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/byte_buffer.h"
#include "mesh/mesh_serializer.h"
#include "mesh/res_mesh.h"
#include "tools/rrtool/command.h"
#include "tools/rrtool/skeleton_desc.h"
#include "tools/rrtool/tool_support.h"

namespace rrtool {
namespace {

// The readers count in 32 bits; nothing a game draws comes near this.
constexpr std::size_t kMaxModelBytes = std::size_t(256) << 20;

const char kUsageText[] =
    "usage: rrtool mesh info FILE                 submeshes, layout and skeleton link\n"
    "       rrtool mesh from-obj IN.obj OUT.mesh  a static mesh from an OBJ file (positions,\n"
    "                                             texture coordinates, optional vertex\n"
    "                                             colours; faces triangulated)\n"
    "       rrtool mesh from-obj IN.obj OUT.mesh --skeleton DESC.xml\n"
    "                                             a skinned mesh: each group \"g BONE\" moves\n"
    "                                             with that bone of the skeleton description\n";

// The type number is the index into the table, so the order of the names must not change: 2 gives
// "float3". Numbers from 12 up give "unknown".
const char* TypeName(unsigned type) {
  static const char* const kNames[12] = {"float1", "float2", "float3",      "float4",
                                         "colour", "short1", "short2",      "short3",
                                         "short4", "ubyte4", "colour_argb", "colour_abgr"};
  return type < 12 ? kNames[type] : "unknown";
}

// A value without a case prints as plain "semantic", so unfamiliar elements still get their line.
const char* SemanticName(unsigned semantic) {
  switch (semantic) {
    case mesh::VES_POSITION:
      return "position";
    case mesh::VES_BLEND_WEIGHTS:
      return "blend_weights";
    case mesh::VES_BLEND_INDICES:
      return "blend_indices";
    case mesh::VES_NORMAL:
      return "normal";
    case mesh::VES_DIFFUSE:
      return "diffuse";
    case mesh::VES_SPECULAR:
      return "specular";
    case mesh::VES_TEXTURE_COORDINATES:
      return "texture_coordinates";
    default:
      return "semantic";
  }
}

int Info(const char* path) {
  std::string bytes;
  if (!ReadModelFile("mesh", path, bytes)) return kFailed;
  core::ByteBuffer buf;
  // The buffer is given a pointer into bytes, so bytes must stay alive and unchanged while it is
  // read. The size limit in ReadModelFile keeps the cast to 32 bits exact.
  buf.setExternal(bytes.empty() ? nullptr : &bytes[0], std::uint32_t(bytes.size()));
  // The path serves as the mesh's name, and the skeleton path depends on that name containing a
  // '/'.
  mesh::ResMesh m(path, nullptr);
  mesh::MeshSerializer reader;
  if (!reader.importMesh(&buf, &m)) {
    fail("mesh", std::string(path) + " is not a mesh file (no \"" + mesh::MeshSerializer::kVersion +
                     "\" header)");
    return kFailed;
  }
  // A file can pass the import and still hold no mesh, hence the separate test.
  if (!reader.FoundMeshChunk()) {
    fail("mesh", std::string(path) + " holds no mesh chunk");
    return kFailed;
  }
  std::FILE* o = out();
  std::fprintf(o, "%s: %u vertices of %u bytes, %u indices, %zu submeshes%s\n", path,
               m.GetVertexCount(), unsigned(m.GetVertexSize()), m.GetIndexCount(),
               reader.GetSubMeshSummaries().size(), m.HasColour() ? ", vertex colours" : "");
  const auto& subs = reader.GetSubMeshSummaries();
  // A later submesh that brings its own declaration has it listed, with a note that the layout of
  // submesh 0 is the one in use.
  for (std::size_t i = 0; i < subs.size(); ++i) {
    std::fprintf(o, "submesh %zu: material \"%s\", %u vertices, %u indices%s\n", i,
                 subs[i].material.c_str(), subs[i].vertexCount, subs[i].indexCount,
                 i > 0 && !subs[i].declaration.empty() ? " (layout of submesh 0 used)" : "");
    for (const mesh::VertexElement& e : subs[i].declaration) {
      std::fprintf(o, "  %s %s source %u offset %u index %u\n", SemanticName(e.semantic),
                   TypeName(e.type), unsigned(e.source), unsigned(e.offset), unsigned(e.index));
    }
  }
  // Either a link in the file or a skeleton on the mesh is enough. A link alone is printed with
  // "loads nothing".
  if (reader.GetSkeletonLink().empty() && !m.HasSkeleton()) {
    std::fprintf(o, "skeleton: none\n");
  } else {
    std::fprintf(o, "skeleton: \"%s\" (loads %s)\n", reader.GetSkeletonLink().c_str(),
                 m.HasSkeleton() ? m.GetSkeletonPath() : "nothing: the mesh name has no '/'");
  }
  return kOk;
}

int FromObj(const char* input, const char* output, const char* skeleton) {
  std::string text;
  if (!ReadModelFile("mesh", input, text)) return kFailed;
  std::string error;
  SkeletonDesc desc;
  if (skeleton) {
    std::string desc_text;
    if (!ReadModelFile("mesh", skeleton, desc_text)) return kFailed;
    if (!ReadSkeletonDesc(desc_text, skeleton, desc, error)) {
      fail("mesh", std::string(skeleton) + ": " + error);
      return kFailed;
    }
  }
  mesh::MeshWriter writer;
  // The bone list selects the kind of mesh: null makes a static one, a list ties each group to a
  // bone.
  if (!ReadObj(text, writer, error, skeleton ? &desc.bones : nullptr)) {
    fail("mesh", std::string(input) + ": " + error);
    return kFailed;
  }
  // The link has to be set before WriteFile to be part of the output.
  if (skeleton) writer.skeletonLink = desc.link;
  if (!writer.WriteFile(output, error)) {
    fail("mesh", error);
    return kFailed;
  }
  // Relies on a successful ReadObj leaving at least one submesh.
  const mesh::MeshWriter::SubMesh& sm = writer.submeshes[0];
  // Three indices make a triangle, so 36 indices print as 12. Positions and texture coordinates
  // are two elements; more than two is reported as vertex colours.
  std::fprintf(out(), "%s: %u vertices, %zu triangles%s", output, sm.vertexCount,
               sm.indices.size() / 3, sm.declaration.size() > 2 ? ", vertex colours" : "");
  if (skeleton)
    std::fprintf(out(), ", %zu bone assignments, skeleton \"%s\"", sm.boneAssignments.size(),
                 writer.skeletonLink.c_str());
  std::fputc('\n', out());
  return kOk;
}

// The count includes the command's own name, so the flag must be the only argument.
bool IsHelp(int argc, char** argv) {
  return argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"));
}

}  // namespace

// Reports its own failure under the given command name, so callers just return kFailed.
bool ReadModelFile(const char* command, const char* path, std::string& bytes) {
  if (!readWholeFile(path, bytes)) {
    fail(command, std::string("cannot read ") + path);
    return false;
  }
  // The limit is 268435456 bytes; a file of exactly that size is accepted.
  if (bytes.size() > kMaxModelBytes) {
    fail(command, std::string(path) + " is larger than 256 MiB");
    return false;
  }
  return true;
}

// Forms are matched by exact argument count and position, so --skeleton is accepted only after
// both file names.
int RunMesh(int argc, char** argv) {
  if (IsHelp(argc, argv)) {
    std::fputs(kUsageText, out());
    return kOk;
  }
  if (argc == 3 && !std::strcmp(argv[1], "info")) return Info(argv[2]);
  if (argc == 4 && !std::strcmp(argv[1], "from-obj")) return FromObj(argv[2], argv[3], nullptr);
  if (argc == 6 && !std::strcmp(argv[1], "from-obj") && !std::strcmp(argv[4], "--skeleton"))
    return FromObj(argv[2], argv[3], argv[5]);
  // Anything else is a usage error: the same text as for help, but on standard error and with
  // kUsage.
  std::fputs(kUsageText, stderr);
  return kUsage;
}

}  // namespace rrtool
