// Downloads to a file cut off part-way and resumed, through the resource service: a scripted
// peer on 127.0.0.1 sends the first K bytes of the file and drops the connection; the next
// download of the same local file asks nginx for the rest (a range after the kept bytes). The
// cut transfer must be reported as failed with its K bytes kept, and the resumed file must
// have the server file's MD5, for a cut at every byte of a 4 KiB file and at 100 points
// (from a seeded generator) of a large one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "resource/res_load_info.h"
#include "tests/resource/resource_test_support.h"
#include "tests/support/nginx_server.h"
#include "tests/support/raw_http_server.h"
#include "update/hash_string.h"
#include "update/path_tool.h"

namespace {

using resourcetest::ListenerLog;
using resourcetest::RecordingListener;
using update::PathTool;

std::string Bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 gen(seed);
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

class DownloadCutTest : public ::testing::Test, public resourcetest::ServiceFixture {
 protected:
  static void SetUpTestSuite() {
    root_ = new testsupport::TempDir();
    server_ = new testsupport::NginxServer(root_->path());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete root_;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->running()) << server_->error();
    ASSERT_TRUE(peer_.running()) << peer_.error();
  }

  // Runs one download and waits for its outcome without the fixture's 1 ms frame pause: the
  // cut tests make thousands of them.
  int Download(const std::string& url, const std::string& local) {
    log_.completed.clear();
    service->RequestAsyncLoad(url.c_str(), update::hashString(url.c_str(), 0),
                              new RecordingListener(&log_, 0), 0, false,
                              resource::kResRequestDownload, local.c_str());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (log_.completed.empty() && std::chrono::steady_clock::now() < until) {
      service->update(0.016f);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return log_.completed.empty() ? -1 : log_.completed[0].status;
  }

  // Cuts the file `name` after `cut` bytes, resumes it from nginx and checks what is left.
  ::testing::AssertionResult CutAndResume(const std::string& name, const std::string& body,
                                          const std::string& md5, std::size_t cut) {
    const std::string local = writable.file("cut.bin");
    std::remove(local.c_str());
    peer_.setResponse(
        testsupport::RawHttpServer::cutResponse(200, body.size(), body.substr(0, cut)));
    const int cut_status = Download(peer_.url("/" + name), local);
    if (cut_status != resource::kResLoadFailed) {
      return ::testing::AssertionFailure() << "the cut transfer ended with status " << cut_status;
    }
    unsigned kept = 0;
    PathTool::GetFileSize(local, kept);
    if (kept != cut) return ::testing::AssertionFailure() << "kept " << kept << " bytes";
    const int status = Download(server_->url("/" + name), local);
    if (status != resource::kResLoadOk) {
      return ::testing::AssertionFailure() << "the resume ended with status " << status;
    }
    if (PathTool::GetFileMd5(local) != md5) {
      unsigned size = 0;
      PathTool::GetFileSize(local, size);
      return ::testing::AssertionFailure() << "MD5 differs (" << size << " bytes on disk)";
    }
    return ::testing::AssertionSuccess();
  }

  static inline testsupport::TempDir* root_ = nullptr;
  static inline testsupport::NginxServer* server_ = nullptr;
  testsupport::RawHttpServer peer_{""};
  ListenerLog log_;
};

TEST_F(DownloadCutTest, ACutAtEveryByteOfASmallFileResumesToTheWholeFile) {
  const std::string body = Bytes(4096, 4);
  testsupport::writeFile(root_->file("small.pkdb"), body);
  const std::string md5 = PathTool::GetFileMd5(root_->file("small.pkdb"));
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t cut = 0; cut < body.size(); ++cut) {
    ASSERT_TRUE(CutAndResume("small.pkdb", body, md5, cut)) << "cut at byte " << cut;
  }
  std::printf("4096 cuts and resumes in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

TEST_F(DownloadCutTest, ACutAtAHundredPointsOfALargeFileResumesToTheWholeFile) {
  const std::string body = Bytes(4u << 20, 5);
  testsupport::writeFile(root_->file("large.pkdb"), body);
  const std::string md5 = PathTool::GetFileMd5(root_->file("large.pkdb"));
  std::mt19937 gen(2026);
  std::uniform_int_distribution<std::size_t> point(1, body.size() - 1);
  for (int i = 0; i < 100; ++i) {
    const std::size_t cut = point(gen);
    ASSERT_TRUE(CutAndResume("large.pkdb", body, md5, cut)) << "cut at byte " << cut;
  }
}

}  // namespace
