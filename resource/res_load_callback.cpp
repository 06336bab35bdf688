/*
 * Passes a finished load on to its ResObj, if it has one.
 */
#include "resource/res_load_callback.h"

#include "resource/res_obj.h"

namespace resource {

void ResLoadCallback::OperationCompleted(unsigned requestId, ResLoadInfo& info) {
  if (res_) res_->_OnAsyncPrepareFinish(requestId, info);
}

}  // namespace resource
