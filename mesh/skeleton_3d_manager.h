// Skeleton3DManager: the process's registry of skeletons (Skeleton), a resource registry with
// the request, deferred-call and release rules of ResObjManager. Reached through
// sharedSkeletonManger(), created on first use; releaseInstance() destroys it with every
// skeleton. Main thread only; its update() runs once per frame with the other registries.
#pragma once

#include "mesh/skeleton.h"
#include "resource/res_obj_manager.h"

namespace mesh {

class Skeleton3DManager : public resource::ResObjManager {
 public:
  // A second registry logs "Skeleton3DManager:Attempted to allocate a second instance of a
  // singleton." and becomes the shared one.
  Skeleton3DManager();
  ~Skeleton3DManager() override;

  resource::ResObj* Create(const char* name, unsigned handle) override;
  Skeleton* GetSkeleton(const char* name) { return static_cast<Skeleton*>(GetByName(name)); }

  static void releaseInstance();
};

Skeleton3DManager* sharedSkeletonManger();

}  // namespace mesh
