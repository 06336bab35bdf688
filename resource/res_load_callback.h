// ResLoadCallback: the load listener a ResObj gives the resource service for its read. It
// forwards the outcome to the object's _OnAsyncPrepareFinish and deletes itself in Free().
// The object withdraws the callback (ResService::AbortAsyncLoad) before it goes away, so the
// pointer it holds is valid whenever the service calls it.
#pragma once

#include "resource/i_resource_load_listner.h"

namespace resource {

class ResObj;

class ResLoadCallback : public IResourceLoadListner {
 public:
  explicit ResLoadCallback(ResObj* res) : res_(res) {}

  void OperationCompleted(unsigned requestId, ResLoadInfo& info) override;
  void Free() override { delete this; }

  ResObj* GetResObj() const { return res_; }

 private:
  ResObj* res_;
};

}  // namespace resource
