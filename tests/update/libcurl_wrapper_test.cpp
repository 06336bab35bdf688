/*
 * Drives LibcurlWrapper against test servers: a shared nginx serves files and status codes, raw
 * servers send canned bytes and record what arrived, and silent ones never answer. A wrapper goes
 * through Init, then AddFile or SetStallGuard if wanted, then a single SendRequest, so tests build
 * a new wrapper for each request that has to succeed. Outcomes are read from the return value, the
 * response string and GetErrorText, and on the server side from the access log or the recorded
 * requests.
 */
#include "update/libcurl_wrapper.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "tests/support/nginx_server.h"
#include "tests/support/raw_http_server.h"
#include "tests/support/silent_server.h"
#include "tests/support/temp_dir.h"
#include "tests/update/nginx_suite.h"

namespace update {
namespace {

using Clock = std::chrono::steady_clock;
using Fields = std::map<std::string, std::string>;

// The Content-Length of 4 has to match "done"; with a larger figure the closed connection would
// count as a cut transfer.
const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\ndone";

class LibcurlWrapperTest : public updatetest::NginxSuite<LibcurlWrapperTest> {
 protected:
  static void SetUpTestSuite() {
    // createRoot comes first because startServer reads the path of that directory.
    testsupport::TempDir& root = createRoot();
    testsupport::writeFile(root.file("pack_version.xml"), "<PackFile max_version=\"3\"/>");
    testsupport::NginxOptions options;
    // A fixed body for an error status lets the test compare the whole text, which nginx's own 404
    // page would not allow.
    options.extra_server_config = "    location = /gone { return 404 \"gone for good\"; }";
    startServer(options);
  }
};

TEST_F(LibcurlWrapperTest, FetchesTheVersionFileWithoutTimeOuts) {
  LibcurlWrapper w;
  ASSERT_TRUE(w.Init(0, 0));
  EXPECT_EQ(w.GetErrorText(), "No Error");
  std::string response = "kept:";
  ASSERT_TRUE(w.SendRequest(server_->url("/pack_version.xml"), Fields(), &response));
  EXPECT_EQ(response, "kept:<PackFile max_version=\"3\"/>");  // appended, not replaced
  // nginx logs a request once it has finished with it, so the client can get here before the entry
  // exists; hence the wait.
  EXPECT_TRUE(server_->waitForAccessLog("\"GET /pack_version.xml HTTP/1.1\" 200"))
      << server_->accessLog();
}

// A true result means that a response was transferred, not that its status was 2xx; the caller has
// to judge the body.
TEST_F(LibcurlWrapperTest, ErrorStatusWithABodyStillSucceeds) {
  LibcurlWrapper w;
  ASSERT_TRUE(w.Init(3000, 10000));
  std::string response;
  EXPECT_TRUE(w.SendRequest(server_->url("/missing.xml"), Fields(), &response));
  EXPECT_NE(response.find("404 Not Found"), std::string::npos) << response;

  LibcurlWrapper again;
  ASSERT_TRUE(again.Init(3000, 10000));
  response.clear();
  EXPECT_TRUE(again.SendRequest(server_->url("/gone"), Fields(), &response));
  EXPECT_EQ(response, "gone for good");
}

TEST_F(LibcurlWrapperTest, PostsFieldsInKeyOrderAndFilesAsOctetStreams) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::writeFile(dir.file("crash.dmp"), "DUMPBYTES"));
  testsupport::RawHttpServer raw(kOk);
  LibcurlWrapper w;
  ASSERT_TRUE(w.Init(3000, 10000));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(w.AddFile(dir.file("crash.dmp"), "file_dump"));
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "Adding " + dir.file("crash.dmp") + " to form upload.\n");

  std::string response;
  // The fields are given as zeta, alpha, but std::map iterates by key, so alpha has to reach the
  // server first.
  ASSERT_TRUE(w.SendRequest(raw.url("/post"), Fields{{"zeta", "last"}, {"alpha", "first"}},
                            &response));
  EXPECT_EQ(response, "done");
  ASSERT_EQ(raw.requests().size(), 1u);
  const std::string req = raw.requests()[0];
  // rfind with position 0 can match only at the start of the text, which makes this a starts-with
  // check.
  EXPECT_EQ(req.rfind("POST /post HTTP/1.1\r\n", 0), 0u) << req;
  EXPECT_NE(req.find("Content-Type: multipart/form-data"), std::string::npos);
  // The empty "Expect:" header keeps libcurl from asking for 100-continue.
  EXPECT_EQ(req.find("Expect:"), std::string::npos) << req;
  std::size_t file = req.find("name=\"file_dump\"; filename=\"crash.dmp\"");
  std::size_t alpha = req.find("name=\"alpha\"\r\n\r\nfirst\r\n");
  std::size_t zeta = req.find("name=\"zeta\"\r\n\r\nlast\r\n");
  ASSERT_NE(file, std::string::npos) << req;
  ASSERT_NE(alpha, std::string::npos) << req;
  ASSERT_NE(zeta, std::string::npos) << req;
  EXPECT_LT(alpha, zeta);
  // The search begins at the file's own part, so an earlier part cannot satisfy it.
  EXPECT_NE(req.find("Content-Type: application/octet-stream\r\n\r\nDUMPBYTES\r\n", file),
            std::string::npos)
      << req;
}

TEST_F(LibcurlWrapperTest, ServesExactlyOneRequest) {
  testsupport::RawHttpServer raw(kOk);
  LibcurlWrapper w;
  ASSERT_TRUE(w.Init(3000, 10000));
  ASSERT_TRUE(w.SendRequest(raw.url("/one"), Fields(), nullptr));  // body discarded
  // The refusal happens before anything is sent: the server still holds just /one at the end.
  EXPECT_FALSE(w.SendRequest(raw.url("/two"), Fields(), nullptr));
  EXPECT_FALSE(w.AddFile("/dev/null", "file"));
  EXPECT_EQ(raw.requests().size(), 1u);
  EXPECT_EQ(raw.requests()[0].rfind("GET /one ", 0), 0u);
}

TEST_F(LibcurlWrapperTest, UninitialisedWrapperRefusesWork) {
  LibcurlWrapper w;
  // /dev/null exists, so the refusal comes from the missing Init and not from the path.
  EXPECT_FALSE(w.AddFile("/dev/null", "file"));
  EXPECT_FALSE(w.SendRequest(server_->url("/pack_version.xml"), Fields(), nullptr));
}

TEST_F(LibcurlWrapperTest, UnreadableFileFailsTheRequestInsteadOfSendingItEmpty) {
  testsupport::RawHttpServer raw(kOk);
  LibcurlWrapper w;
  ASSERT_TRUE(w.Init(3000, 10000));
  testing::internal::CaptureStdout();
  // AddFile accepts a path that cannot be opened; the failure surfaces only in SendRequest.
  EXPECT_TRUE(w.AddFile("/no/such/file.dmp", "file"));
  // The text is dropped, but the capture must be ended: googletest allows one stdout capture at a
  // time.
  testing::internal::GetCapturedStdout();
  std::string response;
  EXPECT_FALSE(w.SendRequest(raw.url("/post"), Fields{{"k", "v"}}, &response));
  EXPECT_NE(w.GetErrorText(), "No Error");
  EXPECT_TRUE(response.empty());
  EXPECT_TRUE(raw.requests().empty());
}

TEST_F(LibcurlWrapperTest, TransportFailuresFail) {
  testsupport::RawHttpServer cut(
      testsupport::RawHttpServer::cutResponse(200, 5000, std::string(100, 'v')));
  // The refused case relies on nothing listening on port 1 of the loopback address.
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"cut mid-body", cut.url("/pack_version.xml")},
      {"refused", "http://127.0.0.1:1/"},
      {"bad url", "::not a url::"},
  };
  for (const auto& c : cases) {
    LibcurlWrapper w;
    ASSERT_TRUE(w.Init(1000, 3000));
    std::string response;
    EXPECT_FALSE(w.SendRequest(c.url, Fields(), &response)) << c.name;
    EXPECT_NE(w.GetErrorText(), "No Error") << c.name;
  }
}

TEST_F(LibcurlWrapperTest, TimeOutsEndRequestsThatGetNoAnswer) {
  testsupport::SilentServer never_connects(testsupport::SilentServer::kNeverConnect);
  testsupport::SilentServer never_answers(testsupport::SilentServer::kAcceptNeverAnswer);
  // Without a running server the request would fail at once and the time-outs would go untested.
  ASSERT_TRUE(never_connects.running()) << never_connects.error();
  ASSERT_TRUE(never_answers.running()) << never_answers.error();
  for (const auto* silent : {&never_connects, &never_answers}) {
    LibcurlWrapper w;
    ASSERT_TRUE(w.Init(200, 400));
    auto start = Clock::now();
    EXPECT_FALSE(w.SendRequest(silent->url("/"), Fields{{"k", "v"}}, nullptr));
    // The bound is far above the 200 and 400 given to Init, so a slow machine passes while a hang
    // does not.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5000));
  }
}

// The version file is fetched with no time-outs at all; a server that stopped sending held
// the fetch, and the update step waiting for it, for ever.
TEST_F(LibcurlWrapperTest, StallGuardEndsAFetchWithoutTimeOuts) {
  testsupport::RawHttpOptions hold;
  // Held open, the connection gives neither more data nor an end. If it closed, that would end the
  // request and the guard would never act.
  hold.hold_open = true;
  testsupport::RawHttpServer raw(testsupport::RawHttpServer::cutResponse(200, 4000, "<"), hold);
  LibcurlWrapper w;
  ASSERT_TRUE(w.Init(0, 0));
  w.SetStallGuard(1, 1);
  std::string response;
  auto start = Clock::now();
  EXPECT_FALSE(w.SendRequest(raw.url("/pack_version.xml"), Fields(), &response));
  // Bytes received before the failure stay in the response, so a non-empty response is no proof of
  // success.
  EXPECT_EQ(response, "<");
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(10000));
}


// The version file is fetched with Init(0, 0) on a worker thread. Without "no signals" libcurl
// set SIGPIPE to ignored for the length of the transfer and put it back afterwards, changing
// the disposition under every other thread of the process.
TEST_F(LibcurlWrapperTest, RequestsWithoutTimeOutsLeaveSignalsAlone) {
  testsupport::RawHttpOptions hold;
  hold.hold_open = true;
  testsupport::RawHttpServer raw(testsupport::RawHttpServer::cutResponse(200, 4000, "<"), hold);
  struct sigaction dfl = {}, saved = {};
  dfl.sa_handler = SIG_DFL;
  // Starting from the default matters: if the process had begun with SIGPIPE ignored, every sample
  // below would look like a change.
  ASSERT_EQ(sigaction(SIGPIPE, &dfl, &saved), 0);

  LibcurlWrapper w;
  ASSERT_TRUE(w.Init(0, 0));
  w.SetStallGuard(1, 1);
  std::atomic<bool> done{false};
  // The lambda uses locals by reference, so the thread has to be joined before they go out of
  // scope.
  std::thread request([&] {
    std::string response;
    w.SendRequest(raw.url("/pack_version.xml"), Fields(), &response);
    done = true;
  });
  bool changed = false;
  while (!done) {
    struct sigaction now = {};
    // With a null new action, sigaction only reports the current disposition.
    sigaction(SIGPIPE, nullptr, &now);
    if (now.sa_handler != SIG_DFL) changed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  request.join();
  sigaction(SIGPIPE, &saved, nullptr);
  EXPECT_FALSE(changed);
  // Shows that the request reached the server, so the unchanged signal does not merely reflect an
  // early failure.
  EXPECT_EQ(raw.requests().size(), 1u);
}

}  // namespace
}  // namespace update
