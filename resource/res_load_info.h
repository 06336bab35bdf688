// ResLoadInfo: the outcome of one resource-service request as a load listener sees it.
//
// Layout (kept in this order; listeners of every kind read it):
//   type    the request type; 4 means `data` is an engine::Ref rather than a byte block
//   status  0 success; anything else is a failure code (2 not found, 4 out of memory,
//           5 transfer failed, 1 for a task whose work did not succeed)
//   data    the block (malloc'd, one hidden zero byte after `size`) or the Ref
//   size    bytes in the block
//
// Ownership: the block belongs to the service until a listener takes it, which it does by
// copying the pointer and clearing `data` and `size`. MemTool::FreeResLoadInfo frees what is
// left after delivery.
#pragma once

#include <cstdint>

namespace resource {

struct ResLoadInfo {
  std::int32_t type = 0;
  std::int32_t status = 0;
  void* data = nullptr;
  std::int32_t size = 0;
};

// Status codes of ResLoadInfo::status.
enum ResLoadStatus : std::int32_t {
  kResLoadOk = 0,
  kResLoadRunning = 1,  // while the worker serves it; also a task whose Do() did not return 1
  kResLoadNotFound = 2, // also the status of a request still queued
  kResLoadNoMemory = 4,
  kResLoadFailed = 5,
};

constexpr std::int32_t kResLoadInfoRefType = 4;

}  // namespace resource
