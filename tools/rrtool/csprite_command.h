// rrtool csprite: csprite files for content work, written and read through the library's own
// writer (CspriteWriter) and checked reader (CspriteFile).
//
//   rrtool csprite pack MANIFEST.xml --out FILE.csprite [--atlas N]
//                                     packs the PNG frames a manifest names into atlas
//                                     pictures of at most N x N pixels (1024) and writes the file
//   rrtool csprite info FILE           header, animations, frames, aliases, slices and pictures
#pragma once

namespace rrtool {

// argv[0] is "csprite", argv[1] the action. Returns the exit status: 0 done, 1 failed, 2 usage.
int RunCsprite(int argc, char** argv);

// The pack action (csprite_command_pack.cpp).
int CspritePack(const char* manifest, const char* out_path, int atlas_side);

}  // namespace rrtool
