// ResRequest: one unit of work of the resource service. Recycled through the service's free
// list; never freed while the service runs. The text field is fixed-size, so queuing a request
// allocates nothing but the HttpRequestInfo of an HTTP request.
//
// Life: queued (status 2) -> running (1) -> finished (0, 2, 4 or 5) -> delivered at the next
// frame -> recycled. While it is in the request map it accepts more listeners.
//
// Ownership per field: type, path, key, priority, timeout, retry, reportProgress, info and task
// are written by the main thread before the request is queued and read by the worker only while
// it serves it; listeners and listenerCount are guarded by the queue lock; result belongs to
// the worker while running and to the main thread once finished; aborted is set by the main
// thread and read by the worker.
#pragma once

#include <atomic>
#include <cstdint>

#include "resource/download_job.h"
#include "resource/res_load_info.h"

namespace resource {

class IResourceLoadListner;
class Task;
struct HttpRequestInfo;

enum ResRequestType : int {
  kResRequestFile = 0,      // read a game file
  kResRequestHttp = 1,      // HTTP request described by an HttpRequestInfo
  kResRequestDownload = 2,  // HTTP transfer of a path, in memory or to a local file
  kResRequestForm = 3,      // form request not served by the worker (dropped)
  kResRequestTask = 4,      // run a Task
};

struct ResRequest {
  static constexpr int kMaxListeners = 256;
  static constexpr int kPathSize = 256;

  ResRequestType type = kResRequestFile;
  char path[kPathSize] = {};
  unsigned key = 0;
  std::uint8_t priority = 0;
  int timeout = 0;
  int retry = 1;
  bool reportProgress = false;
  IResourceLoadListner* listeners[kMaxListeners] = {};
  int listenerCount = 0;
  ResLoadInfo result;
  std::atomic<bool> aborted{false};
  HttpRequestInfo* info = nullptr;
  Task* task = nullptr;
  // Set while the request sits in the pending queue (guarded by the queue lock).
  bool queued = false;
  // A download's announced size of the whole file (0 when unknown); its file never grows past.
  std::int64_t expectedSize = 0;
  // A download that is retried (owned; null for a single attempt), and why it failed.
  TransferPolicy* policy = nullptr;
  TransferError error;
};

}  // namespace resource
