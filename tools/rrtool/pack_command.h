// Commands that build databases from directory trees: pack and patch.
#pragma once

namespace rrtool {

int RunPack(int argc, char** argv);
int RunPatch(int argc, char** argv);

}  // namespace rrtool
