/*
 * Requests a resource from the shared manager, by name or from bytes in memory, and holds a
 * reference to it until the loader is destroyed.
 */
#include "csprite/res_csprite_loader.h"

#include "csprite/res_csprite_manager.h"

namespace csprite {

namespace {

ResCsprite* keep(resource::ResObj* res) {
  // The cast holds because the manager's Create makes nothing but ResCsprite objects.
  if (res) res->retain();
  return static_cast<ResCsprite*>(res);
}

}  // namespace

ResCspriteLoader::ResCspriteLoader(const char* name, resource::ResourceProtocol* listener,
                                   std::uint8_t priority) {
  resource::ResObj* res = nullptr;
  request_id_ = sharedResCspriteManger()->AsyncLoad(
      name, resource::ResObj::Listner{listener, nullptr}, &res, priority, 0xFFFFFFFFu, false);
  res_ = keep(res);
}

ResCspriteLoader::ResCspriteLoader(const engine::Data* bytes, const char* name,
                                   resource::ResourceProtocol* listener, std::uint8_t priority) {
  resource::ResObj* res = nullptr;
  request_id_ = sharedResCspriteManger()->AsyncPresent(bytes, name,
                                                       resource::ResObj::Listner{listener, nullptr},
                                                       &res, priority, 0xFFFFFFFFu, false);
  res_ = keep(res);
}

ResCspriteLoader::~ResCspriteLoader() {
  if (!res_) return;
  // Asking for the shared manager would create a new one if it were gone, hence the test. The
  // cancel comes before the release, while our reference still keeps the resource alive.
  if (ResCspriteManager::hasInstance()) {
    sharedResCspriteManger()->CancelAsyncLoad(res_, request_id_);
  }
  res_->release();
}

}  // namespace csprite
