/*
 * Keeps the process's mesh registry behind one global pointer, set by the constructor and cleared
 * by the destructor; a created mesh gets its handle before it is added.
 */
#include "mesh/mesh_manager.h"

#include "engine/base/log.h"

namespace mesh {

namespace {
MeshManager* g_shared = nullptr;
}  // namespace

MeshManager::MeshManager() {
  if (g_shared) engine::log("MeshManager:Attempted to allocate a second instance of a singleton.");
  g_shared = this;
}

MeshManager::~MeshManager() {
  DestroyAll();
  // A registry that was replaced must not clear its successor's pointer.
  if (g_shared == this) g_shared = nullptr;
}

resource::ResObj* MeshManager::Create(const char* name, unsigned handle) {
  auto* mesh = new ResMesh(name, this);
  mesh->SetHandle(handle);
  AddResource(mesh);
  return mesh;
}

void MeshManager::releaseInstance() {
  if (g_shared) g_shared->release();
}

MeshManager* sharedMeshManger() {
  if (!g_shared) new MeshManager();
  return g_shared;
}

}  // namespace mesh
