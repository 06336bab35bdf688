// LibcurlWrapper: one HTTP request with multipart form fields and files, collecting the
// response text. It fetches the remote pack version file and carries the scripts' form posts.
//
// A wrapper serves exactly one request:  Init -> AddFile* -> SendRequest  (SendRequest frees
// the handle, the form and the header list; a second SendRequest fails). Success means
// libcurl completed the exchange: an HTTP error status with a body is still true, with the body
// in the response.
//
// Init(0, 0) keeps libcurl's own time-outs (none in total); the stall guard still applies, so a
// server that stops sending fails the request instead of holding its task for ever.
//
// Thread: created, used and destroyed inside one task on a worker thread.
#pragma once

#include <curl/curl.h>

#include <map>
#include <string>

namespace update {

class LibcurlWrapper {
 public:
  static constexpr long kStallBytesPerSecond = 1;
  static constexpr long kStallSeconds = 30;

  LibcurlWrapper() = default;
  ~LibcurlWrapper();
  LibcurlWrapper(const LibcurlWrapper&) = delete;
  LibcurlWrapper& operator=(const LibcurlWrapper&) = delete;

  // Creates the handle and turns libcurl's signal use off; with connectMs > 0 also sets both
  // time-outs (ms) and a fresh connection. False (and "Curl initialization failed" on standard output) when
  // libcurl cannot make a handle.
  bool Init(long connectMs, long totalMs);
  // Fail when fewer than bytesPerSecond arrive for seconds in a row; 0 turns it off. Call
  // after Init.
  void SetStallGuard(long bytesPerSecond, long seconds);
  // Adds a form part `fieldName` carrying the file at path (application/octet-stream).
  // Returns whether the wrapper is initialised. An unreadable file makes SendRequest fail
  // without sending anything.
  bool AddFile(const std::string& path, const std::string& fieldName);
  // Sends the request: one form part per field, in key order; no parts at all makes it a GET.
  // OUT: response (optional) gets the body appended.
  bool SendRequest(const std::string& url, const std::map<std::string, std::string>& fields,
                   std::string* response);

  // "No Error" after Init, else what went wrong last.
  const std::string& GetErrorText() const { return error_; }

 private:
  void freeAll();
  curl_mime* form();

  bool initialized_ = false;
  CURL* curl_ = nullptr;
  curl_mime* form_ = nullptr;
  bool has_parts_ = false;
  bool file_error_ = false;  // a file part could not be read: the request is not sent
  std::string error_;
  curl_slist* headers_ = nullptr;
};

}  // namespace update
