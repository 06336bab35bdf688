// UpdateProgressInfo: one progress event, queued by any thread with
// ResService::_NotifyUpdateProgressInfo and handed to the progress listeners on the main thread.
//
//   owner   who queued it (not dereferenced by the service)
//   name    256 bytes; for transfers the request's path, for tasks the task name
//   delta   bytes (or units) since the previous event: 1 per database for the database check,
//           a row's data_len during a merge
//   total   as the source reports it
#pragma once

#include <cstdint>

#include "resource/http_request_info.h"

namespace resource {

struct UpdateProgressInfo {
  void* owner = nullptr;
  char name[256] = {};
  std::int64_t delta = 0;
  std::int64_t total = 0;

  void SetName(const char* text) { HttpRequestInfo::CopyText(name, sizeof(name), text); }
};

}  // namespace resource
