// HttpCallback: the load listener of a script-initiated HTTP request. It owns one script
// function handle; when the request completes it calls the function with (success as a
// boolean, the received data as a string) and lets go of the handle. Freed without a call
// (cancelled, or the service stopping), it still lets go of the handle. Main thread only.
#pragma once

#include "resource/i_resource_load_listner.h"

namespace resource {

class HttpCallback : public IResourceLoadListner {
 public:
  explicit HttpCallback(int handle) : handle_(handle) {}
  ~HttpCallback() override;

  void OperationCompleted(unsigned requestId, ResLoadInfo& info) override;
  void Free() override { delete this; }

  int GetHandle() const { return handle_; }

 private:
  void ReleaseHandle();
  int handle_;
};

}  // namespace resource
