// A test suite that shares one nginx over one temporary directory. The suite's SetUpTestSuite
// writes its files below createRoot() and then calls startServer(); every test begins by
// asserting that the server runs. `Suite` (the deriving fixture) gives each suite its own pair.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace updatetest {

template <class Suite>
class NginxSuite : public testing::Test {
 protected:
  static testsupport::TempDir& createRoot() {
    root_ = new testsupport::TempDir();
    return *root_;
  }
  static void startServer(const testsupport::NginxOptions& options) {
    server_ = new testsupport::NginxServer(root_->path(), options);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete root_;
    server_ = nullptr;
    root_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_->running()) << server_->error(); }

  static testsupport::TempDir* root_;
  static testsupport::NginxServer* server_;
};

template <class Suite>
testsupport::TempDir* NginxSuite<Suite>::root_ = nullptr;
template <class Suite>
testsupport::NginxServer* NginxSuite<Suite>::server_ = nullptr;

}  // namespace updatetest
