// HttpClient: one HTTP transfer at a time over a libcurl easy handle, for the resource
// service's worker thread.
//
// A transfer either streams its body into the caller's write function (downloads to a file,
// resumable at a byte offset) or collects it in the client's own receive buffer. Progress is
// reported as byte deltas: each call sees the bytes that arrived since the previous call and
// the size of the current response (for a resumed transfer, the remaining part only).
//
// Handle options set once at construction: follow at most kMaxRedirects redirects, progress through the trampoline,
// no signals (transfers run on worker threads), connect time-out 3000 ms, total time-out
// 10000 ms, a fresh connection for every transfer, TLS peer verification left on, and the stall
// guard (below).
//
// Stall guard. A download to a file runs without a total time-out, so a server that stops
// sending would hold the worker for ever. The transfer fails instead when fewer than
// kStallBytesPerSecond bytes per second arrive for kStallSeconds seconds in a row.
//
// Receive buffer: capacity is 0 or a power of two, and the body is always followed by at least
// one zero byte once anything was received:
//   data_[0 .. length_)  body   data_[length_ .. capacity_)  zeros
//
// Thread: the owning worker thread only. The progress and write functions run on it too.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <curl/curl.h>

namespace update {

// libcurl's process-wide set-up, done once by the first handle of either client.
void InitCurlOnce();

class HttpClient {
 public:
  // Return non-zero to abort the transfer.
  using ProgressFunc = unsigned (*)(void* user, unsigned deltaBytes, unsigned totalBytes);
  // Return size * count to go on; anything less aborts the transfer.
  using WriteFunc = unsigned (*)(void* data, unsigned size, unsigned count, void* user);

  static constexpr long kConnectTimeOutMs = 3000;
  static constexpr long kTotalTimeOutMs = 10000;
  static constexpr long kStallBytesPerSecond = 1;
  static constexpr long kStallSeconds = 30;
  static constexpr long kMaxRedirects = 10;

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Milliseconds; 0 means no limit (libcurl's convention).
  void setTimeOut(long connectMs, long totalMs);
  // The stall guard: fail when fewer than bytesPerSecond arrive for seconds in a row.
  // 0 for either turns it off.
  void setStallGuard(long bytesPerSecond, long seconds);
  void setProgressFunc(ProgressFunc fn, void* user);
  // Streams bodies to fn from now on and asks for the range "<offset>-", so the next transfer
  // resumes at offset. The range stays set for later transfers.
  void setWriteFunc(WriteFunc fn, int offset, void* user);

  // One transfer. True only for status 200 or 206; false on any libcurl error (time-outs,
  // an aborted write, a cut connection) and every other status.
  bool sendRequest(const std::string& url, bool post, const std::string& postData,
                   const std::string& referer);

  // Extra request headers ("If-Range: ..."), sent with every later transfer; an empty list
  // sends none.
  void setHeaders(const std::vector<std::string>& headers);
  // libcurl's result of the last transfer (CURLE_OK when it completed, whatever its status).
  CURLcode lastResult() const { return last_result_; }

  // The most bytes the receive buffer takes (no write function installed): a body that grows
  // past it aborts the transfer (sendRequest yields false). Unlimited below the 32-bit bound
  // unless set; 0 goes back to that.
  void setMaxBodySize(std::size_t bytes);
  // Whether the last transfer was aborted for a body past that bound.
  bool bodyTooLarge() const { return body_too_large_; }

  // The status code of the response being received (0 before its headers arrived). A write
  // function may ask for it: a server that ignores the range answers 200 with the whole body.
  long getResponseCode() const;
  // A header of the response being received (the last one of a followed redirect), or an
  // empty text when it has none. Callable from the write function once the body flows.
  std::string getResponseHeader(const char* name) const;
  // The body of the last transfer when no write function is installed.
  const char* getData() const { return data_; }
  std::size_t getDataLength() const { return length_; }
  std::size_t getDataCapacity() const { return capacity_; }

  // Appends to the receive buffer with the growth rule above. False when memory runs out
  // (the buffer is left as it was).
  bool appendData(const void* bytes, std::size_t n);

 private:
  static int progressTrampoline(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t,
                                curl_off_t);
  static std::size_t writeTrampoline(char* data, std::size_t size, std::size_t count, void* self);

  CURL* curl_ = nullptr;
  ProgressFunc progress_ = nullptr;
  void* progress_user_ = nullptr;
  double last_received_ = 0;
  WriteFunc write_ = nullptr;
  void* write_user_ = nullptr;
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
  std::size_t max_body_ = 0;  // 0: the 32-bit bound only
  bool body_too_large_ = false;
  curl_slist* headers_ = nullptr;
  CURLcode last_result_ = CURLE_OK;
};

}  // namespace update
