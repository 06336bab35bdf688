// ResCspriteLoader: the handle through which a part of the game requests a csprite resource
// and keeps it alive: one reference to the resource and the request id. Destroying the loader
// cancels the request (the listener is not called afterwards) and releases the resource.
// Main thread only.
#pragma once

#include <cstdint>

#include "csprite/res_csprite.h"

namespace engine {
class Data;
}

namespace resource {
class ResourceProtocol;
}

namespace csprite {

class ResCspriteLoader {
 public:
  ResCspriteLoader(const char* name, resource::ResourceProtocol* listener,
                   std::uint8_t priority = resource::ResObj::kDefaultPriority);
  // Bytes already in memory (the registry copies them).
  ResCspriteLoader(const engine::Data* bytes, const char* name,
                   resource::ResourceProtocol* listener,
                   std::uint8_t priority = resource::ResObj::kDefaultPriority);
  ~ResCspriteLoader();
  ResCspriteLoader(const ResCspriteLoader&) = delete;
  ResCspriteLoader& operator=(const ResCspriteLoader&) = delete;

  ResCsprite* GetResource() const { return res_; }
  unsigned GetRequestId() const { return request_id_; }

 private:
  ResCsprite* res_ = nullptr;
  unsigned request_id_ = 0;
};

}  // namespace csprite
