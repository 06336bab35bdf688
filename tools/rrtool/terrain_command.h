// The terrain command: builds terrain files from a small XML description and describes them,
// with the world library's own reader and writer.
#pragma once

namespace rrtool {

int RunTerrain(int argc, char** argv);

}  // namespace rrtool
