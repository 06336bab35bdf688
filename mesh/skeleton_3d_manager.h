// Skeleton3DManager: the process's registry of skeletons (Skeleton), a resource registry with
// the request, deferred-call and release rules of ResObjManager. Reached through
// sharedSkeletonManger(), created on first use; releaseInstance() destroys it with every
// skeleton. Main thread only; its update() runs once per frame with the other registries.
#pragma once

#include "mesh/shared_registry.h"
#include "mesh/skeleton.h"

namespace mesh {

class Skeleton3DManager : public SharedRegistry<Skeleton3DManager, Skeleton> {
 public:
  // A second registry logs "Skeleton3DManager:Attempted to allocate a second instance of a
  // singleton." and becomes the shared one.
  Skeleton3DManager() : SharedRegistry("Skeleton3DManager") {}

  Skeleton* GetSkeleton(const char* name) { return GetKind(name); }
};

inline Skeleton3DManager* sharedSkeletonManger() { return Skeleton3DManager::shared(); }

}  // namespace mesh
