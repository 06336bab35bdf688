// IResourceLoadListner: receives the outcome of one resource-service request.
//
// The service calls OperationCompleted exactly once, on the main thread, during its per-frame
// update, and then Free(); a listener that was cancelled (ResService::AbortAsyncLoad) or that
// the service could not attach gets only Free(). A heap listener deletes itself in Free().
// The request id is written by the service when the listener is attached.
#pragma once

#include "resource/res_load_info.h"

namespace resource {

class IResourceLoadListner {
 public:
  virtual void OperationCompleted(unsigned requestId, ResLoadInfo& info) = 0;
  virtual void Free() = 0;
  virtual ~IResourceLoadListner() = default;

  unsigned GetRequestId() const { return request_id_; }
  void SetRequestId(unsigned id) { request_id_ = id; }

 private:
  unsigned request_id_ = 0;
};

}  // namespace resource
