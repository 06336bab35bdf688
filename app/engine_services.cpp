// Services of the layers above the engine that live with the engine's director: started when
// the director is created, stopped when it tears down (before its scheduler goes). They are
// registered at load time, so the director finds them whenever it comes up.
#include "csprite/csprite_services.h"
#include "engine/base/director.h"
#include "mesh/mesh_services.h"
#include "resource/res_service.h"

namespace {

const bool kResServiceRegistered = [] {
  engine::Director::registerService(
      "ResService", [] { resource::ResService::getInstance()->Start(); },
      [] {
        if (resource::ResService::HasInstance()) resource::ResService::getInstance()->Stop();
      });
  return true;
}();

const bool kCspriteServicesRegistered = [] {
  engine::Director::registerService("CspriteServices", csprite::startCspriteServices,
                                    csprite::stopCspriteServices);
  return true;
}();

const bool kMeshServicesRegistered = [] {
  engine::Director::registerService("MeshServices", mesh::startMeshServices,
                                    mesh::stopMeshServices);
  return true;
}();

}  // namespace
