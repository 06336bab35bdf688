// ResourceProtocol: anything that wants to be handed a requested resource object. setResource
// is called on the main thread once the object is ready (state 4) or has failed (state 5).
#pragma once

namespace resource {

class ResObj;

class ResourceProtocol {
 public:
  virtual ~ResourceProtocol() = default;
  virtual void setResource(ResObj* res, void* userData) = 0;
};

}  // namespace resource
