// IResourceLoadProgressListner: told of transfer and task progress, on the main thread, from
// the resource service's per-frame update. Registered with
// ResService::AddUpdateProgressListner; the service does not own it.
#pragma once

#include <cstdint>

namespace resource {

class IResourceLoadProgressListner {
 public:
  virtual ~IResourceLoadProgressListner() = default;
  // Whether this listener wants the updates named `name` (a transfer's path, a task's name).
  virtual bool IsNeedNotify(const char* name) = 0;
  // `delta`: bytes (or units) since the previous event of that name; `total`: as the source
  // reports it (for a resumed download, the remaining part only).
  virtual void OnSomethingUpdated(const char* name, std::int64_t delta, std::int64_t total) = 0;
};

}  // namespace resource
