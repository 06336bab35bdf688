#include "update/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/nginx_server.h"
#include "tests/support/raw_http_server.h"
#include "tests/support/silent_server.h"
#include "tests/support/temp_dir.h"
#include "tests/update/nginx_suite.h"

namespace update {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kSlowSize = 6 * 1024;

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

struct Sink {
  std::string bytes;
  unsigned answer_limit = ~0u;  // return 0 once this many bytes arrived
  static unsigned write(void* data, unsigned size, unsigned count, void* user) {
    auto* s = static_cast<Sink*>(user);
    if (s->bytes.size() >= s->answer_limit) return 0;
    s->bytes.append(static_cast<const char*>(data), size * count);
    return size * count;
  }
};

struct Progress {
  std::vector<std::pair<unsigned, unsigned>> calls;  // delta, total
  unsigned abort_after = ~0u;                          // abort once this many bytes were seen
  unsigned seen = 0;
  static unsigned report(void* user, unsigned delta, unsigned total) {
    auto* p = static_cast<Progress*>(user);
    p->calls.emplace_back(delta, total);
    p->seen += delta;
    return p->seen >= p->abort_after ? 1 : 0;
  }
};

class HttpClientTest : public updatetest::NginxSuite<HttpClientTest> {
 protected:
  static void SetUpTestSuite() {
    testsupport::TempDir& root = createRoot();
    body_ = pattern(64 * 1024);
    testsupport::writeFile(root.file("file.bin"), body_);
    testsupport::writeFile(root.file("slow/file.bin"), body_.substr(0, kSlowSize));
    testsupport::NginxOptions options;
    // nginx sends the first second's worth at once, then the rest half a second later.
    options.rate_limits.push_back({"/slow/", 4096});
    startServer(options);
  }

  static std::string body_;
};

std::string HttpClientTest::body_;

TEST_F(HttpClientTest, CollectsA200BodyInTheReceiveBuffer) {
  HttpClient client;
  ASSERT_TRUE(client.sendRequest(server_->url("/file.bin"), false, "", ""));
  ASSERT_EQ(client.getDataLength(), body_.size());
  EXPECT_EQ(std::string(client.getData(), client.getDataLength()), body_);
  EXPECT_EQ(client.getData()[client.getDataLength()], '\0');
  // Capacities are powers of two with room for the terminating zero.
  EXPECT_EQ(client.getDataCapacity(), 128u * 1024);
}

TEST_F(HttpClientTest, ResumedDownloadAnsweredWith206Succeeds) {
  HttpClient client;
  Sink sink;
  Progress progress;
  client.setWriteFunc(&Sink::write, 1000, &sink);
  client.setProgressFunc(&Progress::report, &progress);
  ASSERT_TRUE(client.sendRequest(server_->url("/file.bin"), false, "", ""));
  EXPECT_EQ(sink.bytes, body_.substr(1000));
  EXPECT_EQ(client.getDataLength(), 0u);
  EXPECT_TRUE(server_->waitForAccessLog("\"GET /file.bin HTTP/1.1\" 206 "))
      << server_->accessLog();
  // The total is the remaining part only.
  ASSERT_FALSE(progress.calls.empty());
  EXPECT_EQ(progress.calls.back().second, body_.size() - 1000);
  EXPECT_EQ(progress.seen, body_.size() - 1000);
}

TEST_F(HttpClientTest, ServerIgnoringTheRangeWith200StillSucceeds) {
  testsupport::RawHttpServer raw(
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  ASSERT_TRUE(raw.running()) << raw.error();
  HttpClient client;
  Sink sink;
  client.setWriteFunc(&Sink::write, 3, &sink);
  ASSERT_TRUE(client.sendRequest(raw.url("/x"), false, "", ""));
  EXPECT_EQ(sink.bytes, "hello");  // the caller gets the full body and must cope
  ASSERT_EQ(raw.requests().size(), 1u);
  EXPECT_NE(raw.requests()[0].find("Range: bytes=3-\r\n"), std::string::npos) << raw.requests()[0];
}

TEST_F(HttpClientTest, StatusOtherThan200Or206Fails) {
  HttpClient client;
  EXPECT_FALSE(client.sendRequest(server_->url("/missing.bin"), false, "", ""));
  // The 404 page did arrive; only the status makes it a failure.
  EXPECT_NE(std::string(client.getData(), client.getDataLength()).find("404"), std::string::npos);

  for (const char* status : {"HTTP/1.1 500 Oops", "HTTP/1.1 204 No Content", "HTTP/1.1 301 Gone"}) {
    testsupport::RawHttpServer raw(std::string(status) +
                                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    HttpClient other;
    EXPECT_FALSE(other.sendRequest(raw.url("/x"), false, "", "")) << status;
  }
}

TEST_F(HttpClientTest, WriteFunctionReturningZeroAbortsTheTransfer) {
  HttpClient client;
  Sink sink;
  sink.answer_limit = 0;
  client.setWriteFunc(&Sink::write, 0, &sink);
  EXPECT_FALSE(client.sendRequest(server_->url("/file.bin"), false, "", ""));
  EXPECT_TRUE(sink.bytes.empty());

  // Aborting half-way: what was written stays with the caller, the result is still false.
  Sink half;
  half.answer_limit = 16 * 1024;
  HttpClient again;
  again.setWriteFunc(&Sink::write, 0, &half);
  EXPECT_FALSE(again.sendRequest(server_->url("/file.bin"), false, "", ""));
  EXPECT_GE(half.bytes.size(), 16u * 1024);
  EXPECT_LT(half.bytes.size(), body_.size());
}

TEST_F(HttpClientTest, ProgressReportsDeltasThatAddUpToTheBody) {
  HttpClient client;
  Progress progress;
  client.setProgressFunc(&Progress::report, &progress);
  ASSERT_TRUE(client.sendRequest(server_->url("/slow/file.bin"), false, "", ""));
  unsigned sum = 0, steps = 0;
  for (const auto& call : progress.calls) {
    sum += call.first;
    if (call.first) {
      ++steps;
      EXPECT_EQ(call.second, kSlowSize);  // total known once bytes flow
    }
  }
  EXPECT_EQ(sum, kSlowSize);
  EXPECT_GT(steps, 1u) << "expected the slowed transfer to arrive in several steps";
}

TEST_F(HttpClientTest, ProgressFunctionCanAbortTheTransfer) {
  HttpClient client;
  Progress progress;
  progress.abort_after = 1;
  client.setProgressFunc(&Progress::report, &progress);
  EXPECT_FALSE(client.sendRequest(server_->url("/slow/file.bin"), false, "", ""));
  EXPECT_LT(client.getDataLength(), kSlowSize);
}

TEST_F(HttpClientTest, PostSendsTheBodyAndTheReferer) {
  testsupport::RawHttpServer raw(
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  HttpClient client;
  ASSERT_TRUE(client.sendRequest(raw.url("/form"), true, "a=1&b=two", "http://game.invalid/"));
  EXPECT_EQ(std::string(client.getData(), client.getDataLength()), "ok");
  ASSERT_TRUE(client.sendRequest(raw.url("/again"), false, "", ""));
  auto requests = raw.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].rfind("POST /form HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_NE(requests[0].find("Referer: http://game.invalid/\r\n"), std::string::npos);
  EXPECT_EQ(requests[0].substr(requests[0].size() - 9), "a=1&b=two");
  // Switching back to GET after a POST.
  EXPECT_EQ(requests[1].rfind("GET /again HTTP/1.1\r\n", 0), 0u) << requests[1];
}

TEST_F(HttpClientTest, ConnectionCutMidBodyFails) {
  testsupport::RawHttpServer raw(
      testsupport::RawHttpServer::cutResponse(200, 1000, std::string(300, 'x')));
  HttpClient in_memory;
  EXPECT_FALSE(in_memory.sendRequest(raw.url("/cut"), false, "", ""));

  HttpClient to_writer;
  Sink sink;
  to_writer.setWriteFunc(&Sink::write, 0, &sink);
  EXPECT_FALSE(to_writer.sendRequest(raw.url("/cut"), false, "", ""));
  EXPECT_EQ(sink.bytes, std::string(300, 'x'));
}

TEST_F(HttpClientTest, MalformedAnswersFail) {
  const char* answers[] = {"", "garbage\r\n\r\n", "HTTP/1.1 abc\r\n\r\n",
                           "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"};
  for (const char* answer : answers) {
    testsupport::RawHttpServer raw(answer);
    HttpClient client;
    EXPECT_FALSE(client.sendRequest(raw.url("/x"), false, "", "")) << answer;
  }
  HttpClient client;
  EXPECT_FALSE(client.sendRequest("http://127.0.0.1:1/refused", false, "", ""));
  EXPECT_FALSE(client.sendRequest("not a url", false, "", ""));
}

// A server that answers every request with a redirect to itself (found by fuzzing): libcurl
// followed it without end, and the remote version fetch has no total time-out, so the worker
// was held for ever.
TEST_F(HttpClientTest, EndlessRedirectsFail) {
  testsupport::RawHttpServer raw(
      "HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n");
  HttpClient client;
  client.setTimeOut(0, 0);
  EXPECT_FALSE(client.sendRequest(raw.url("/x"), false, "", ""));
  EXPECT_EQ(raw.requests().size(), static_cast<std::size_t>(HttpClient::kMaxRedirects + 1));
}

TEST_F(HttpClientTest, ConnectTimeOutEndsAConnectThatNeverCompletes) {
  testsupport::SilentServer silent(testsupport::SilentServer::kNeverConnect);
  ASSERT_TRUE(silent.running()) << silent.error();
  HttpClient client;
  client.setTimeOut(200, 0);
  auto start = Clock::now();
  EXPECT_FALSE(client.sendRequest(silent.url("/"), false, "", ""));
  // Well inside the default 3000 ms connect time-out, so the setting took effect.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
}

TEST_F(HttpClientTest, TotalTimeOutEndsARequestNeverAnswered) {
  testsupport::SilentServer silent(testsupport::SilentServer::kAcceptNeverAnswer);
  ASSERT_TRUE(silent.running()) << silent.error();
  HttpClient client;
  client.setTimeOut(1000, 300);
  auto start = Clock::now();
  EXPECT_FALSE(client.sendRequest(silent.url("/"), false, "", ""));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5000));
}

// A download to a file runs without a total time-out; a server that sent part of the body and
// then went silent held the transfer (and its worker) for ever.
TEST_F(HttpClientTest, StallGuardEndsADownloadThatStopsArriving) {
  testsupport::RawHttpOptions hold;
  hold.hold_open = true;
  testsupport::RawHttpServer raw(
      testsupport::RawHttpServer::cutResponse(200, 100000, "s"), hold);
  HttpClient client;
  Sink sink;
  client.setTimeOut(1000, 0);
  client.setStallGuard(1, 1);
  client.setWriteFunc(&Sink::write, 0, &sink);
  auto start = Clock::now();
  EXPECT_FALSE(client.sendRequest(raw.url("/stall"), false, "", ""));
  EXPECT_EQ(sink.bytes, "s");
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(10000));
}

TEST_F(HttpClientTest, StallGuardLeavesASlowButMovingTransferAlone) {
  HttpClient client;
  Sink sink;
  client.setTimeOut(1000, 0);
  client.setStallGuard(1, 1);
  client.setWriteFunc(&Sink::write, 0, &sink);
  ASSERT_TRUE(client.sendRequest(server_->url("/slow/file.bin"), false, "", ""));
  EXPECT_EQ(sink.bytes, body_.substr(0, kSlowSize));
}

TEST(HttpClientBuffer, GrowsToPowersOfTwoAndKeepsAZeroAfterTheData) {
  const struct {
    std::size_t append;
    std::size_t length;
    std::size_t capacity;
  } steps[] = {
      {0, 0, 1},    // the first append makes room for the terminating zero
      {3, 3, 4},    // 3 >= 1: smallest power of two not below 4
      {1, 4, 8},    // exactly the remaining capacity: grows, keeps the zero byte
      {3, 7, 8},    // fits with one byte to spare
      {1, 8, 16},
      {100, 108, 128},
      {20, 128, 256},
  };
  HttpClient client;
  std::string expected;
  char fill = 'A';
  for (const auto& s : steps) {
    std::string chunk(s.append, fill++);
    expected += chunk;
    ASSERT_TRUE(client.appendData(chunk.data(), chunk.size()));
    EXPECT_EQ(client.getDataLength(), s.length);
    EXPECT_EQ(client.getDataCapacity(), s.capacity);
    EXPECT_EQ(std::string(client.getData(), client.getDataLength()), expected);
    EXPECT_EQ(client.getData()[client.getDataLength()], '\0');
  }
}

// A client used for a second, shorter body left the first body's bytes after it, so the data
// was no longer followed by a zero byte.
TEST_F(HttpClientTest, SecondShorterBodyIsStillTerminated) {
  testsupport::TempDir dir;
  HttpClient client;
  ASSERT_TRUE(client.sendRequest(server_->url("/file.bin"), false, "", ""));
  testsupport::RawHttpServer raw(
      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
  ASSERT_TRUE(client.sendRequest(raw.url("/short"), false, "", ""));
  ASSERT_EQ(client.getDataLength(), 3u);
  EXPECT_STREQ(client.getData(), "abc");
}

}  // namespace
}  // namespace update
