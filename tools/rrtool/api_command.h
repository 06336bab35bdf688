// rrtool api: the script API reference and editor annotations, written from the bindings'
// own entries (every class and function the game's scripts can reach, with argument and
// result types).
//
//   rrtool api --annotations OUT.lua   a Lua language-server definition file
//   rrtool api --markdown OUT.md       the script API reference
// Both options may be given together.
#pragma once

namespace rrtool {

// argv[0] is "api". Returns the exit status: 0 done, 1 failed, 2 usage.
int RunApi(int argc, char** argv);

}  // namespace rrtool
