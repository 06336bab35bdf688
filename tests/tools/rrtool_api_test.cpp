// `rrtool api` as a script team runs it: both files written in one call, from the bindings of
// the whole program; bad usage and an unwritable output are refused with a status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

int rrtool(const std::string& args) {
  const std::string command =
      std::string(RR_BINARY_DIR) + "/bin/rrtool " + args + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RrtoolApi, WritesTheAnnotationsAndTheReference) {
  testsupport::TempDir dir;
  const std::string lua = dir.file("engine_api.lua"), md = dir.file("engine_api.md");
  ASSERT_EQ(rrtool("api --annotations " + lua + " --markdown " + md), 0);
  const std::string annotations = testsupport::readFile(lua);
  const std::string reference = testsupport::readFile(md);
  EXPECT_EQ(annotations.rfind("---@meta\n", 0), 0u);
  for (const char* type : {"engine.Node", "engine.ResService", "VersionManager", "NetManager"}) {
    EXPECT_NE(annotations.find(std::string("---@class ") + type), std::string::npos) << type;
    EXPECT_NE(reference.find(std::string("## ") + type + "\n"), std::string::npos) << type;
  }
}

TEST(RrtoolApi, RefusesBadUsageAndUnwritableFiles) {
  testsupport::TempDir dir;
  EXPECT_EQ(rrtool("api"), 2);
  EXPECT_EQ(rrtool("api --markdown"), 2);
  EXPECT_EQ(rrtool("api --html x"), 2);
  EXPECT_EQ(rrtool("api --markdown " + dir.file("no/such/dir/api.md")), 1);
}

}  // namespace
