// MeshManager: the process's registry of meshes (ResMesh), a resource registry with the
// request, deferred-call and release rules of ResObjManager. Reached through
// sharedMeshManger(), created on first use; releaseInstance() destroys it with every mesh.
// Main thread only; its update() runs once per frame with the other registries.
#pragma once

#include "mesh/res_mesh.h"
#include "mesh/shared_registry.h"

namespace mesh {

class MeshManager : public SharedRegistry<MeshManager, ResMesh> {
 public:
  // A second registry logs "MeshManager:Attempted to allocate a second instance of a
  // singleton." and becomes the shared one.
  MeshManager() : SharedRegistry("MeshManager") {}

  ResMesh* GetMesh(const char* name) { return GetKind(name); }
};

inline MeshManager* sharedMeshManger() { return MeshManager::shared(); }

}  // namespace mesh
