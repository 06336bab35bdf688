#include "update/libcurl_wrapper.h"

#include <cstdio>

#include "update/http_client.h"

namespace update {

namespace {

std::size_t appendToString(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t n = size * count;
  if (user) static_cast<std::string*>(user)->append(data, n);
  return n;
}

}  // namespace

LibcurlWrapper::~LibcurlWrapper() { freeAll(); }

bool LibcurlWrapper::Init(long connectMs, long totalMs) {
  InitCurlOnce();
  freeAll();
  curl_ = curl_easy_init();
  if (!curl_) {
    std::printf("Curl initialization failed\n");
    std::fflush(stdout);
    initialized_ = false;
    return false;
  }
  error_ = "No Error";
  // An empty "Expect:" stops libcurl from waiting for 100-continue before a form body.
  headers_ = curl_slist_append(headers_, "Expect:");
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
  // Requests run on worker threads, where libcurl must not touch signals (it would swap the
  // process's SIGPIPE disposition under every other thread); this holds without time-outs too.
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  if (connectMs > 0) {
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, totalMs);
    curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
  }
  SetStallGuard(kStallBytesPerSecond, kStallSeconds);
  initialized_ = true;
  return true;
}

void LibcurlWrapper::SetStallGuard(long bytesPerSecond, long seconds) {
  if (!curl_) return;
  if (bytesPerSecond <= 0 || seconds <= 0) bytesPerSecond = seconds = 0;
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, bytesPerSecond);
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, seconds);
}

curl_mime* LibcurlWrapper::form() {
  if (!form_) form_ = curl_mime_init(curl_);
  return form_;
}

bool LibcurlWrapper::AddFile(const std::string& path, const std::string& fieldName) {
  if (!initialized_ || !curl_) return initialized_;
  std::printf("Adding %s to form upload.\n", path.c_str());
  std::fflush(stdout);
  curl_mime* f = form();
  curl_mimepart* part = f ? curl_mime_addpart(f) : nullptr;
  if (!part) {
    error_ = "out of memory";
    return initialized_;
  }
  curl_mime_name(part, fieldName.c_str());
  // An unreadable file fails the request later rather than going out as an empty part.
  CURLcode rc = curl_mime_filedata(part, path.c_str());
  if (rc != CURLE_OK) {
    error_ = std::string("cannot read ") + path + ": " + curl_easy_strerror(rc);
    file_error_ = true;
  }
  curl_mime_type(part, "application/octet-stream");
  has_parts_ = true;
  return initialized_;
}

bool LibcurlWrapper::SendRequest(const std::string& url,
                                 const std::map<std::string, std::string>& fields,
                                 std::string* response) {
  if (!initialized_ || !curl_) {
    error_ = "not initialised";
    return false;
  }
  if (file_error_) {
    freeAll();
    return false;
  }
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  for (const auto& field : fields) {
    curl_mime* f = form();
    curl_mimepart* part = f ? curl_mime_addpart(f) : nullptr;
    if (!part) continue;
    curl_mime_name(part, field.first.c_str());
    curl_mime_data(part, field.second.data(), field.second.size());
    has_parts_ = true;
  }
  if (has_parts_) curl_easy_setopt(curl_, CURLOPT_MIMEPOST, form_);
  // Without a response string the body is discarded (libcurl would print it otherwise).
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &appendToString);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, response);

  CURLcode rc = curl_easy_perform(curl_);
  if (rc != CURLE_OK) error_ = curl_easy_strerror(rc);
  freeAll();
  return rc == CURLE_OK;
}

void LibcurlWrapper::freeAll() {
  if (headers_) curl_slist_free_all(headers_);
  headers_ = nullptr;
  if (curl_) curl_easy_cleanup(curl_);
  curl_ = nullptr;
  if (form_) curl_mime_free(form_);
  form_ = nullptr;
  has_parts_ = false;
  file_error_ = false;
  initialized_ = false;
}

}  // namespace update
