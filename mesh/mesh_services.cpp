#include "mesh/mesh_services.h"

#include "engine/base/director.h"
#include "engine/base/ref.h"
#include "engine/base/scheduler.h"
#include "mesh/mesh_manager.h"
#include "mesh/skeleton_3d_manager.h"

namespace mesh {
namespace {

// The scheduler's target for the registries' update. Not a registry itself: the scheduler
// holds on to its target, and a registry may be released while the update stays scheduled.
class RegistryTicker : public engine::Ref {};

RegistryTicker* g_ticker = nullptr;
engine::Scheduler* g_scheduler = nullptr;

}  // namespace

void startMeshServices() {
  if (g_scheduler) return;
  if (!g_ticker) g_ticker = new RegistryTicker;
  g_scheduler = engine::Director::getInstance()->getScheduler();
  g_scheduler->scheduleUpdate(g_ticker, engine::Scheduler::kPrioritySystem, false, [](float dt) {
    if (MeshManager::hasInstance()) sharedMeshManger()->update(dt);
    if (Skeleton3DManager::hasInstance()) sharedSkeletonManger()->update(dt);
  });
}

void stopMeshServices() {
  if (!g_scheduler) return;
  g_scheduler->unscheduleUpdate(g_ticker);
  g_scheduler = nullptr;
}

}  // namespace mesh
