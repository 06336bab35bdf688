// HttpRequestInfo: the description of one HTTP request or transfer, a fixed-size record with
// in-place text fields, copied by value (about 29 KiB).
//
//   post            1 byte    1: POST with the form fields as body; 0: GET
//   url             256       255 characters used
//   formCount       1 byte    at most kMaxFormFields
//   formNames       16 x 256
//   formValues      16 x 512
//   queryCount      1 byte    at most kMaxQueryParams
//   queryNames      32 x 256
//   queryValues     32 x 256
//   priority        1 byte    copied to the request
//   timeout         int32 ms  total time-out; -1 until the service fills it in; 0 means none
//   retry           int32     copied from the request (no retry is performed)
//   localFile       256       download target; empty for an in-memory transfer
//
// Every text field is always zero-terminated; the setters cut what does not fit.
#pragma once

#include <cstdint>
#include <cstring>

namespace resource {

struct HttpRequestInfo {
  static constexpr int kMaxFormFields = 16;
  static constexpr int kMaxQueryParams = 32;
  static constexpr int kNameSize = 256;
  static constexpr int kFormValueSize = 512;
  static constexpr int kQueryValueSize = 256;
  static constexpr int kPathSize = 256;

  std::uint8_t post = 0;
  char url[kPathSize] = {};
  std::uint8_t formCount = 0;
  char formNames[kMaxFormFields][kNameSize] = {};
  char formValues[kMaxFormFields][kFormValueSize] = {};
  std::uint8_t queryCount = 0;
  char queryNames[kMaxQueryParams][kNameSize] = {};
  char queryValues[kMaxQueryParams][kQueryValueSize] = {};
  std::uint8_t priority = 0;
  std::int32_t timeout = -1;
  std::int32_t retry = 1;
  char localFile[kPathSize] = {};

  // Copies at most size - 1 characters and terminates.
  static void CopyText(char* dst, std::size_t size, const char* src) {
    if (!src) src = "";
    std::size_t n = std::strlen(src);
    if (n > size - 1) n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
  }
  void SetUrl(const char* text) { CopyText(url, sizeof(url), text); }
  void SetLocalFile(const char* text) { CopyText(localFile, sizeof(localFile), text); }
  // False once the table is full.
  bool AddFormField(const char* name, const char* value) {
    if (formCount >= kMaxFormFields) return false;
    CopyText(formNames[formCount], kNameSize, name);
    CopyText(formValues[formCount], kFormValueSize, value);
    ++formCount;
    return true;
  }
  bool AddQueryParam(const char* name, const char* value) {
    if (queryCount >= kMaxQueryParams) return false;
    CopyText(queryNames[queryCount], kNameSize, name);
    CopyText(queryValues[queryCount], kQueryValueSize, value);
    ++queryCount;
    return true;
  }
};

}  // namespace resource
