// rrtool mesh: mesh files for content work, read through the library's own mesh reader and
// written through its mesh writer.
//
//   rrtool mesh info FILE                  submeshes (material, vertex and index counts,
//                                          layout) and the skeleton link
//   rrtool mesh from-obj IN.obj OUT.mesh [--skeleton DESC.xml]
//                                          a mesh from a Wavefront OBJ file; with a skeleton
//                                          description its groups move with the bones
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "mesh/mesh_writer.h"

namespace rrtool {

// argv[0] is "mesh", argv[1] the action. Returns the exit status: 0 done, 1 failed, 2 usage.
int RunMesh(int argc, char** argv);

// Reads a model file whole for `command` (mesh, skeleton). OUT: bytes. False, with a message on
// standard error, when it cannot be read or is larger than the readers take (256 MiB).
bool ReadModelFile(const char* command, const char* path, std::string& bytes);

// The OBJ reader of `mesh from-obj` (mesh_command_obj.cpp). OUT: out (one submesh), error
// (with the line number). False when the file cannot be used. With `bones` (name -> handle),
// "g NAME" binds the faces that follow to a bone.
bool ReadObj(const std::string& text, mesh::MeshWriter& out, std::string& error,
             const std::map<std::string, std::uint16_t>* bones = nullptr);

}  // namespace rrtool
