// rrtool subcommands: each is one function in the dispatch table of main.cpp.
//
// A command gets its own name as argv[0] and its arguments after it, and returns the process
// exit status (0 success, 1 failure, 2 bad usage). It handles "--help" itself. Normal output
// goes to out() (the process's standard output); messages and the library's log lines go to
// standard error, so a command such as `cat` can write raw bytes to standard output.
#pragma once

#include <cstdio>

namespace rrtool {

using CommandFn = int (*)(int argc, char** argv);

struct Command {
  const char* name;
  const char* summary;  // one line for the overview
  CommandFn run;
};

// The process's real standard output (binary-safe).
std::FILE* out();

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

}  // namespace rrtool
