// build/bin/rrtool run as a user runs it: the words (each quoted for the shell), standard
// output and standard error captured in files of `dir`.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace rrtooltest {

struct Result {
  int status;
  std::string out, err;
};

// `arguments` as a shell reads them (quote paths yourself).
inline Result RrtoolLine(const testsupport::TempDir& dir, const std::string& arguments) {
  const std::string command = std::string("'") + RR_BINARY_DIR + "/bin/rrtool' " + arguments +
                              " >'" + dir.file("stdout") + "' 2>'" + dir.file("stderr") + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testsupport::readFile(dir.file("stdout")),
          testsupport::readFile(dir.file("stderr"))};
}

inline Result Rrtool(const testsupport::TempDir& dir, const std::vector<std::string>& words) {
  std::string arguments;
  for (const std::string& w : words) arguments += " '" + w + "'";
  return RrtoolLine(dir, arguments);
}

}  // namespace rrtooltest
