// Crashes the runner on purpose, each way a native crash can happen, so that the crash dump
// tests have a real crash in a named function to find in the dump (--crash-at FRAME:WAY).
#pragma once

#include "runner/runner_options.h"

namespace runner {

// Does not return.
[[noreturn]] void crashNow(CrashWay way);

}  // namespace runner
