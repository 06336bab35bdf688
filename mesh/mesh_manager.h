// MeshManager: the process's registry of meshes (ResMesh), a resource registry with the
// request, deferred-call and release rules of ResObjManager. Reached through
// sharedMeshManger(), created on first use; releaseInstance() destroys it with every mesh.
// Main thread only; its update() runs once per frame with the other registries.
#pragma once

#include "mesh/res_mesh.h"
#include "resource/res_obj_manager.h"

namespace mesh {

class MeshManager : public resource::ResObjManager {
 public:
  // A second registry logs "MeshManager:Attempted to allocate a second instance of a
  // singleton." and becomes the shared one.
  MeshManager();
  ~MeshManager() override;

  resource::ResObj* Create(const char* name, unsigned handle) override;
  ResMesh* GetMesh(const char* name) { return static_cast<ResMesh*>(GetByName(name)); }

  static void releaseInstance();
};

MeshManager* sharedMeshManger();

}  // namespace mesh
