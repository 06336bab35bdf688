// rrtool skeleton: skeleton files for content work, read through the library's own reader.
//
//   rrtool skeleton info FILE   bones (handle, parent) and animations (name, length, track
//                               count)
#pragma once

namespace rrtool {

// argv[0] is "skeleton", argv[1] the action. Returns the exit status: 0 done, 1 failed, 2 usage.
int RunSkeleton(int argc, char** argv);

}  // namespace rrtool
