// Running the project's own programs (build/bin/rrtool, build/bin/riverrun) as a user would,
// and the small picture files their inputs need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

struct ProgramRun {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string out, err;
};

// build/bin/<program> with the words (each quoted for the shell), output captured in `dir`.
// `env` is put before the command as is ("NAME='value'").
ProgramRun runProgram(const TempDir& dir, const std::string& program,
                      const std::vector<std::string>& words, const std::string& env = "");

// A w x h PNG of one colour (0xRRGGBBAA); missing parent directories are made.
bool writeSolidPng(const std::string& path, int w, int h, std::uint32_t rgba);

}  // namespace testsupport
