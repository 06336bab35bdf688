// libFuzzer target for the runner's input file (--input FILE: "FRAME down|move|up X Y" lines),
// read through runner::readInputFile as the runner reads it. The file comes from whoever
// scripts a run, so every line may be malformed.
//
// Checks beyond the sanitizers: a refused file names its line in the error; an accepted one
// yields frames in the documented range.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/runner_options.h"

namespace {

const std::string& inputPath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/runner_input_fuzz." +
                    std::to_string(getpid()) + ".txt";
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = inputPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  std::vector<runner::InputEvent> events;
  std::string error;
  if (runner::readInputFile(path, &events, &error)) {
    if (!error.empty()) __builtin_trap();
    for (const runner::InputEvent& e : events) {
      if (e.frame < 1 || e.frame > (1 << 30)) __builtin_trap();
    }
  } else if (error.find("--input " + path + ":") != 0) {
    __builtin_trap();  // a refusal names the file and the line
  }
  return 0;
}
