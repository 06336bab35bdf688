// Task: a piece of work the resource service runs on one of its worker threads.
//
// Do() runs on the worker (never touches scripts or the scene); its result is the task's
// status (1 means success). Finish() runs on the main thread afterwards for free-standing
// tasks (ResService::DoAsyncTask), then Free(). A task handed to the service belongs to it
// until Free().
#pragma once

namespace resource {

class Task {
 public:
  virtual ~Task() = default;
  virtual int Do() = 0;
  virtual void Finish() {}
  virtual void Free() { delete this; }
};

}  // namespace resource
