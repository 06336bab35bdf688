// A skeleton description (XML): named bones, and animations whose keys turn, scale and move a
// bone's vertices about a pivot. `rrtool skeleton build` writes the skeleton file from it;
// `rrtool mesh from-obj --skeleton` binds the OBJ file's groups to its bones by name.
//
//   <skeleton name="creature.skeleton">          name: the file the mesh links (default: the
//     <bone name="body"/>                          description's name with ".skeleton")
//     <bone name="leg"/>                         handles 0, 1, ... in this order
//     <animation name="walk" length="0.8">       seconds
//       <track bone="leg" pivot="9 26 0">        turn and scale about the pivot (default 0 0 0)
//         <key time="0" turn="20"/>              turn: degrees about z; or rotate="ax ay az deg";
//         <key time="0.4" turn="-20" move="0 2 0" scale="1 1 1"/>   keys in time order
//       </track>
//     </animation>
//   </skeleton>
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "mesh/skeleton_writer.h"

namespace rrtool {

struct SkeletonDesc {
  std::string link;                            // the skeleton file's name, for the mesh
  std::map<std::string, std::uint16_t> bones;  // bone name -> handle
  mesh::SkeletonWriter writer;                 // bones and animations as written
};

// `path` names the description (for the default link). OUT: out, error (with the line number).
bool ReadSkeletonDesc(const std::string& text, const std::string& path, SkeletonDesc& out,
                      std::string& error);

}  // namespace rrtool
