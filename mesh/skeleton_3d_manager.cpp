/*
 * Keeps the process-wide skeleton registry behind a file-local pointer, which the constructor sets
 * and the destructor clears; the first sharedSkeletonManger() call creates the registry.
 */
#include "mesh/skeleton_3d_manager.h"

#include "engine/base/log.h"

namespace mesh {

namespace {
Skeleton3DManager* g_shared = nullptr;
}  // namespace

Skeleton3DManager::Skeleton3DManager() {
  if (g_shared) {
    engine::log("Skeleton3DManager:Attempted to allocate a second instance of a singleton.");
  }
  g_shared = this;
}

Skeleton3DManager::~Skeleton3DManager() {
  DestroyAll();
  // An instance already replaced by a later one must not clear the pointer to its successor.
  if (g_shared == this) g_shared = nullptr;
}

resource::ResObj* Skeleton3DManager::Create(const char* name, unsigned handle) {
  auto* skeleton = new Skeleton(name, this);
  skeleton->SetHandle(handle);
  AddResource(skeleton);
  return skeleton;
}

void Skeleton3DManager::releaseInstance() {
  if (g_shared) g_shared->release();
}

Skeleton3DManager* sharedSkeletonManger() {
  if (!g_shared) new Skeleton3DManager();
  return g_shared;
}

}  // namespace mesh
