// ResService transfers against a real nginx and scripted loopback peers: downloads to memory
// and to files (resume), HTTP requests with query and form, progress, failures, the
// show-error report, the stall guard and stopping while a transfer runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/platform/fault_injection.h"
#include "engine/script/script_engine.h"
#include "resource/http_request_info.h"
#include "resource/i_resource_load_progress_listner.h"
#include "resource/res_load_info.h"
#include "tests/resource/resource_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/raw_http_server.h"
#include "update/hash_string.h"

namespace {

using resource::ResService;
using resourcetest::ListenerLog;
using resourcetest::RecordingListener;

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

struct ProgressLog : resource::IResourceLoadProgressListner {
  std::string name;
  std::int64_t sum = 0;
  int events = 0;
  bool IsNeedNotify(const char* n) override { return name == n; }
  void OnSomethingUpdated(const char*, std::int64_t delta, std::int64_t) override {
    sum += delta;
    ++events;
  }
};

class ResServiceHttpTest : public ::testing::Test, public resourcetest::ServiceFixture {
 protected:
  static void SetUpTestSuite() {
    root_ = new testsupport::TempDir();
    body_ = Pattern(100 * 1000);
    testsupport::writeFile(root_->file("patchs/7/main.pkdb"), body_);
    testsupport::writeFile(root_->file("small.txt"), "small body");
    testsupport::writeFile(root_->file("slow/big.bin"), Pattern(1024 * 1024));
    testsupport::NginxOptions options;
    options.rate_limits.push_back({"/slow/", 4096});
    server_ = new testsupport::NginxServer(root_->path(), options);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete root_;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->running()) << server_->error();
    service->SetRemoteUrlPath(server_->url("/").c_str());
    engine::ScriptEngine::getInstance()->executeString(
        "shown = {} function ShowError(n) shown[#shown + 1] = n end");
  }
  int ShowErrorCalls() {
    engine::ScriptEngine::getInstance()->executeString("show_count = #shown");
    lua_State* L = engine::ScriptEngine::getInstance()->getLuaState();
    lua_getglobal(L, "show_count");
    const int n = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return n;
  }
  unsigned Download(const std::string& path, const std::string& local, int tag,
                    bool progress = false) {
    return service->RequestAsyncLoad(path.c_str(), update::hashString(path.c_str(), 0),
                                     new RecordingListener(&log, tag), 0, progress,
                                     resource::kResRequestDownload,
                                     local.empty() ? nullptr : local.c_str());
  }
  bool WaitDone(std::size_t n, int max_ms = 20000) {
    return PumpUntil([&] { return log.completed.size() >= n; }, nullptr, max_ms);
  }

  static testsupport::TempDir* root_;
  static testsupport::NginxServer* server_;
  static std::string body_;
  ListenerLog log;
};

testsupport::TempDir* ResServiceHttpTest::root_ = nullptr;
testsupport::NginxServer* ResServiceHttpTest::server_ = nullptr;
std::string ResServiceHttpTest::body_;

TEST_F(ResServiceHttpTest, InMemoryTransfersOfRelativeAndAbsolutePaths) {
  Download("small.txt", "", 1);
  Download(server_->url("/patchs/7/main.pkdb"), "", 2);
  Download("no/such/file", "", 3);
  ASSERT_TRUE(WaitDone(3));
  for (const auto& o : log.completed) {
    SCOPED_TRACE(o.tag);
    EXPECT_EQ(o.type, resource::kResRequestDownload);
    if (o.tag == 1) {
      EXPECT_EQ(o.status, resource::kResLoadOk);
      EXPECT_EQ(o.bytes, "small body");
      EXPECT_TRUE(o.terminated);
    } else if (o.tag == 2) {
      EXPECT_EQ(o.status, resource::kResLoadOk);
      EXPECT_EQ(o.bytes, body_);
    } else {
      EXPECT_EQ(o.status, resource::kResLoadFailed);  // 404
      EXPECT_EQ(o.data, nullptr);
    }
  }
}

TEST_F(ResServiceHttpTest, DownloadIntoAPartialFileResumesAtItsSizeAndAppends) {
  const std::string local = writable.file("patchs/7.pkdb");
  testsupport::writeFile(local, body_.substr(0, 40000));
  ProgressLog progress;
  progress.name = "patchs/7/main.pkdb";
  service->AddUpdateProgressListner(&progress);
  Download("patchs/7/main.pkdb", local, 1, true);
  ASSERT_TRUE(WaitDone(1));
  EXPECT_EQ(log.completed[0].status, resource::kResLoadOk);
  EXPECT_EQ(log.completed[0].data, nullptr);  // the body is on disk, not in memory
  EXPECT_EQ(testsupport::readFile(local), body_);
  EXPECT_EQ(progress.sum, 60000);  // only the remaining part travelled
  EXPECT_GT(progress.events, 0);
  EXPECT_GE(service->GetTotalDownloaded(), 60000);
  EXPECT_EQ(ShowErrorCalls(), 0);
  service->RemoveUpdateProgressListner(&progress);
}

// Before the fix a server that ignores the range and answers 200 with the whole body had it
// appended after the part already on disk, so the file could never match its md5.
TEST_F(ResServiceHttpTest, AResumeAnsweredWithTheWholeBodyRewritesTheFile) {
  const std::string whole = "the whole file, sent again from its first byte";
  testsupport::RawHttpServer peer("HTTP/1.1 200 OK\r\nContent-Length: " +
                                  std::to_string(whole.size()) +
                                  "\r\nConnection: close\r\n\r\n" + whole);
  ASSERT_TRUE(peer.running()) << peer.error();
  const std::string local = writable.file("patchs/8.pkdb");
  testsupport::writeFile(local, "the whole");
  Download(peer.url("/patchs/8/main.pkdb"), local, 1);
  ASSERT_TRUE(WaitDone(1));
  EXPECT_EQ(log.completed[0].status, resource::kResLoadOk);
  ASSERT_FALSE(peer.requests().empty());
  EXPECT_NE(peer.requests()[0].find("Range: bytes=9-"), std::string::npos);
  EXPECT_EQ(testsupport::readFile(local), whole);
}

TEST_F(ResServiceHttpTest, HttpRequestSendsQueryAndFormAndDeliversTheBody) {
  testsupport::RawHttpServer peer(
      "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nanswer!");
  ASSERT_TRUE(peer.running()) << peer.error();
  resource::HttpRequestInfo info;
  info.SetUrl(peer.url("/api").c_str());
  info.post = 1;
  info.AddQueryParam("a", "1");
  info.AddQueryParam("b", "two");
  info.AddFormField("f", "v");
  info.AddFormField("g", "w");
  info.priority = 3;
  service->asyncHttpRequest(info, new RecordingListener(&log, 1), false, nullptr, false,
                            resource::kResHttpRetryOnce);
  ASSERT_TRUE(WaitDone(1));
  EXPECT_EQ(log.completed[0].status, resource::kResLoadOk);
  EXPECT_EQ(log.completed[0].type, resource::kResRequestHttp);
  EXPECT_EQ(log.completed[0].bytes, "answer!");
  const std::vector<std::string> requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("POST /api?a=1&b=two HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_NE(requests[0].find("\r\n\r\nf=v&g=w"), std::string::npos) << requests[0];
}

// Regression: requests were keyed by their URL alone, so a second form posted to the same URL
// in the same frame was merged into the first and got its answer.
TEST_F(ResServiceHttpTest, DifferentFormsToOneUrlAreTwoRequestsAndIdenticalOnesShareOne) {
  testsupport::RawHttpServer peer(
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  ASSERT_TRUE(peer.running()) << peer.error();
  auto make = [&](const char* value) {
    resource::HttpRequestInfo info;
    info.SetUrl(peer.url("/form").c_str());
    info.post = 1;
    info.AddFormField("item", value);
    return info;
  };
  service->asyncHttpRequest(make("sword"), new RecordingListener(&log, 1), false, nullptr, false,
                            resource::kResHttpRetryOnce);
  service->asyncHttpRequest(make("shield"), new RecordingListener(&log, 2), false, nullptr,
                            false, resource::kResHttpRetryOnce);
  service->asyncHttpRequest(make("shield"), new RecordingListener(&log, 3), false, nullptr,
                            false, resource::kResHttpRetryOnce);
  ASSERT_TRUE(WaitDone(3));
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("item=sword"), std::string::npos);
  EXPECT_NE(requests[1].find("item=shield"), std::string::npos);
}

// A download whose file could not be opened fell through to memory and reported success; only
// the update flow's md5 check caught it. It fails now, before any request is sent.
TEST_F(ResServiceHttpTest, ATargetThatCannotBeOpenedFailsTheDownloadAndIsReported) {
  const std::string local = writable.file("missing-dir/sub/7.pkdb");
  ::rmdir(writable.file("missing-dir").c_str());
  testsupport::writeFile(writable.file("missing-dir"), "a file where the directory should be");
  testsupport::LogCapture capture;
  Download("small.txt", local, 1);
  ASSERT_TRUE(WaitDone(1));
  EXPECT_EQ(ShowErrorCalls(), 1);
  EXPECT_EQ(log.completed[0].status, resource::kResLoadFailed);
  EXPECT_EQ(log.completed[0].data, nullptr);
  EXPECT_TRUE(capture.mentions("download target cannot be opened: " + local));
  service->update(0);
  EXPECT_EQ(ShowErrorCalls(), 1);  // reported once
}

TEST_F(ResServiceHttpTest, AShortWriteFailsTheTransferAndIsReported) {
  Download("patchs/7/main.pkdb", "/dev/full", 1);
  ASSERT_TRUE(WaitDone(1));
  EXPECT_EQ(log.completed[0].status, resource::kResLoadFailed);
  EXPECT_EQ(ShowErrorCalls(), 1);
}

// A download to a file whose N-th write fails (full disk, I/O error, a short write), for every
// N until a run gets through: each failed run is reported as failed, and resuming it puts
// together exactly the server's file, nothing lost or written twice.
TEST_F(ResServiceHttpTest, AWriteFailingAtAnyPointIsReportedAndTheResumeCompletesTheFile) {
  using engine::FaultInjection;
  if (!FaultInjection::kCompiledIn) {
    GTEST_SKIP() << "built without RR_FAULT_INJECTION (the sanitizer build compiles it in)";
  }
  const std::string local = writable.file("fault.pkdb");
  for (FaultInjection::Fault fault :
       {FaultInjection::kNoSpace, FaultInjection::kIoError, FaultInjection::kShortWrite}) {
    bool through = false;
    int failed_runs = 0;
    for (long n = 1; n <= 200 && !through; ++n) {
      SCOPED_TRACE("fault " + std::to_string(fault) + " at write " + std::to_string(n));
      std::remove(local.c_str());
      log.completed.clear();
      FaultInjection::failNthWrite(n, fault);
      Download("patchs/7/main.pkdb", local, 1);
      ASSERT_TRUE(WaitDone(1));
      const bool struck = FaultInjection::struck();
      FaultInjection::failNthWrite(0, fault);
      if (!struck) {
        through = true;
        EXPECT_EQ(log.completed[0].status, resource::kResLoadOk);
      } else {
        ++failed_runs;
        EXPECT_EQ(log.completed[0].status, resource::kResLoadFailed);
        Download("patchs/7/main.pkdb", local, 2);
        ASSERT_TRUE(WaitDone(2));
        EXPECT_EQ(log.completed[1].status, resource::kResLoadOk);
      }
      const std::string got = testsupport::readFile(local);
      ASSERT_TRUE(got == body_) << got.size() << " of " << body_.size() << " bytes, "
                                << log.completed.size() << " completions";
    }
    EXPECT_TRUE(through);
    EXPECT_GT(failed_runs, 1);  // the body takes several writes
  }
}

TEST_F(ResServiceHttpTest, AStalledDownloadToAFileStillReachesItsListener) {
  // One byte of 100000 promised, then silence with the connection held open.
  testsupport::RawHttpOptions hold;
  hold.hold_open = true;
  testsupport::RawHttpServer peer(
      testsupport::RawHttpServer::cutResponse(200, 100000, "z"), hold);
  ASSERT_TRUE(peer.running()) << peer.error();
  service->SetStallGuard(1, 1);  // the default is 30 s; one second keeps the test short
  const std::string local = writable.file("stalled.bin");
  Download(peer.url("/stall"), local, 1);
  ASSERT_TRUE(WaitDone(1, 30000));
  EXPECT_EQ(log.completed[0].status, resource::kResLoadFailed);
  EXPECT_EQ(testsupport::readFile(local), "z");  // kept for a resume
}

TEST_F(ResServiceHttpTest, StopWhileATransferRunsAbortsItAndCallsNoListener) {
  ProgressLog progress;
  progress.name = "slow/big.bin";
  service->AddUpdateProgressListner(&progress);
  const std::string local = writable.file("big.bin");
  Download("slow/big.bin", local, 1, true);
  Download("small.txt", "", 2);  // queued behind it
  ASSERT_TRUE(PumpUntil([&] { return progress.sum > 0; }));
  const auto started = std::chrono::steady_clock::now();
  service->Stop();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(10));  // not the 256 s the transfer needs
  EXPECT_TRUE(log.completed.empty());
  EXPECT_EQ(log.freed.size(), 2u);
  EXPECT_EQ(service->GetRequestMapSize(), 0u);
  EXPECT_FALSE(ResService::IsStopping());
  EXPECT_LT(testsupport::readFile(local).size(), 1024u * 1024u);
}

}  // namespace
