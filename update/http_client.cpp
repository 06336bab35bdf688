/*
 * Runs blocking HTTP transfers on one libcurl easy handle that is configured once and then reused.
 * A request resets the per-transfer state, and curl_easy_perform calls back into two static
 * trampolines, which recover the object from the pointer registered at construction. Body bytes go
 * either to the installed write function or through size checks into the growing receive buffer.
 * Time-outs, headers, callbacks and the range persist between requests, so they have to be set
 * before the request they are meant for.
 */
#include "update/http_client.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace update {

namespace {

// The receive buffer feeds a ResLoadInfo whose size is a 32-bit int; a larger body is refused
// rather than handed on with a wrapped length.
constexpr std::size_t kMaxBufferedBody = INT32_MAX - 1;

// Yields 1 for 0 or 1, and 8 for 5. appendData's bound keeps the argument at or below INT32_MAX,
// so the result stops at 2^31 and the shift cannot wrap to zero.
std::size_t nextPowerOfTwo(std::size_t atLeast) {
  std::size_t c = 1;
  while (c < atLeast) c <<= 1;
  return c;
}

}  // namespace

// call_once makes concurrent first callers wait until the global set-up has finished, so the
// constructor never creates a handle ahead of it.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::HttpClient() {
  InitCurlOnce();
  curl_ = curl_easy_init();
  if (!curl_) return;
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
  // libcurl follows any number of redirects by default; a server answering every request with
  // a redirect would hold a transfer without a total time-out for ever.
  curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, kMaxRedirects);
  // libcurl calls the transfer-info callback only while NOPROGRESS is 0.
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &HttpClient::progressTrampoline);
  curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(curl_, CURLOPT_READFUNCTION, nullptr);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &HttpClient::writeTrampoline);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeOutMs);
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, kTotalTimeOutMs);
  curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
  setStallGuard(kStallBytesPerSecond, kStallSeconds);
}

HttpClient::~HttpClient() {
  // The handle goes first because it still refers to the header list, which libcurl does not copy.
  if (curl_) curl_easy_cleanup(curl_);
  if (headers_) curl_slist_free_all(headers_);
  std::free(data_);
}

void HttpClient::setTimeOut(long connectMs, long totalMs) {
  if (!curl_) return;
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, totalMs);
}

void HttpClient::setStallGuard(long bytesPerSecond, long seconds) {
  if (!curl_) return;
  if (bytesPerSecond <= 0 || seconds <= 0) bytesPerSecond = seconds = 0;
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, bytesPerSecond);
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, seconds);
}

void HttpClient::setHeaders(const std::vector<std::string>& headers) {
  if (!curl_) return;
  curl_slist* list = nullptr;
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  // The handle must point at the new list before the old one is freed, since libcurl keeps only
  // the pointer.
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
  if (headers_) curl_slist_free_all(headers_);
  headers_ = list;
}

void HttpClient::setProgressFunc(ProgressFunc fn, void* user) {
  progress_ = fn;
  progress_user_ = user;
}

void HttpClient::setWriteFunc(WriteFunc fn, int offset, void* user) {
  write_ = fn;
  write_user_ = user;
  if (!curl_) return;
  char range[32];
  // Offset 0 also asks for a range, "0-", so even a full download may be answered with 206.
  std::snprintf(range, sizeof range, "%d-", offset < 0 ? 0 : offset);
  curl_easy_setopt(curl_, CURLOPT_RANGE, range);  // libcurl copies the text
}

bool HttpClient::sendRequest(const std::string& url, bool post, const std::string& postData,
                             const std::string& referer) {
  length_ = 0;
  // Only the length and first byte are cleared; the allocation is kept for the next body.
  if (data_) data_[0] = 0;
  last_received_ = 0;
  body_too_large_ = false;
  last_result_ = CURLE_FAILED_INIT;
  if (!curl_) return false;

  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  if (!referer.empty()) {
    curl_easy_setopt(curl_, CURLOPT_HEADER, 0L);
    curl_easy_setopt(curl_, CURLOPT_REFERER, referer.c_str());
  }
  if (post) {
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    // The size has to be set before COPYPOSTFIELDS, which copies that many bytes; without it the
    // copy would end at the first NUL.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(postData.size()));
    curl_easy_setopt(curl_, CURLOPT_COPYPOSTFIELDS, postData.c_str());
  } else {
    // Switches a reused handle back from an earlier POST.
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  }

  last_result_ = curl_easy_perform(curl_);
  if (last_result_ != CURLE_OK) return false;
  long code = 0;
  if (curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return false;
  return code == 200 || code == 206;
}

void HttpClient::setMaxBodySize(std::size_t bytes) { max_body_ = bytes; }

std::string HttpClient::getResponseHeader(const char* name) const {
  curl_header* header = nullptr;
  if (!curl_ || !name || curl_easy_header(curl_, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
      !header || !header->value) {
    return std::string();
  }
  // Returned as a copy because libcurl may overwrite its header struct on a later call.
  return header->value;
}

long HttpClient::getResponseCode() const {
  long code = 0;
  if (!curl_ || curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
  return code;
}

bool HttpClient::appendData(const void* bytes, std::size_t n) {
  const std::size_t bound = max_body_ ? std::min(max_body_, kMaxBufferedBody) : kMaxBufferedBody;
  // Testing n first keeps bound - n from wrapping below zero.
  if (n > bound || length_ > bound - n) return false;
  // The >= leaves room for the closing zero: with 3 bytes held in a capacity of 4, one more gives
  // 4 >= 4 and grows to nextPowerOfTwo(5) = 8.
  if (length_ + n >= capacity_) {
    std::size_t cap = nextPowerOfTwo(length_ + n + 1);
    // realloc can grow large blocks in place; everything past the body is zeroed as a
    // freshly cleared buffer would be.
    char* grown = static_cast<char*>(std::realloc(data_, cap));
    if (!grown) return false;
    std::memset(grown + length_, 0, cap - length_);
    data_ = grown;
    capacity_ = cap;
  }
  if (n) std::memcpy(data_ + length_, bytes, n);
  length_ += n;
  // A reused client may hold an older, longer body past length_.
  data_[length_] = 0;
  return true;
}

int HttpClient::progressTrampoline(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t,
                                   curl_off_t) {
  auto* c = static_cast<HttpClient*>(self);
  double now = static_cast<double>(dlnow);
  // A followed redirect starts the count again for the new response.
  if (now < c->last_received_) c->last_received_ = 0;
  int rc = 0;
  if (c->progress_) {
    // libcurl reports running totals, so 1000 followed by 1500 hands the callback a delta of 500.
    rc = static_cast<int>(c->progress_(c->progress_user_,
                                       static_cast<unsigned>(now - c->last_received_),
                                       static_cast<unsigned>(dltotal)));
  }
  c->last_received_ = now;
  return rc;
}

std::size_t HttpClient::writeTrampoline(char* data, std::size_t size, std::size_t count,
                                        void* self) {
  if (!data) return static_cast<std::size_t>(-1);
  auto* c = static_cast<HttpClient*>(self);
  if (c->write_) {
    return c->write_(data, static_cast<unsigned>(size), static_cast<unsigned>(count),
                     c->write_user_);
  }
  const std::size_t n = size * count;
  // Checked ahead of appendData so that the flag tells a body over the set limit from a failed
  // allocation.
  if (c->max_body_ && (n > c->max_body_ || c->length_ > c->max_body_ - n)) {
    c->body_too_large_ = true;
    return 0;
  }
  return c->appendData(data, n) ? n : 0;
}

}  // namespace update
