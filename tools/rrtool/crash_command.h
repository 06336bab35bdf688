// rrtool crash: reads the minidumps the game writes on a native crash (app/crash/).
//
//   rrtool crash show FILE   signal, fault address, registers, stack walk, modules, app lines
//
// The stack walk unwinds with elfutils (libdwfl) from the crashing thread's registers over its
// saved stack, using the call-frame information of the module files found at their recorded
// paths on this machine.
#pragma once

namespace rrtool {

// argv[0] is "crash", argv[1] the action. Returns the exit status: 0 done, 1 failed, 2 usage.
int RunCrash(int argc, char** argv);

}  // namespace rrtool
