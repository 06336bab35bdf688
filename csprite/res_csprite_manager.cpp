/*
 * Runs the single registry of csprite resources: it creates them on demand, and its per-frame
 * update carries out deferred calls and releases and then holds texture memory to a budget. The
 * instance pointer is set by the constructor and cleared by the destructor.
 */
#include "csprite/res_csprite_manager.h"

#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/renderer/texture2d.h"

namespace csprite {

namespace {

ResCspriteManager* g_instance = nullptr;
ResCspriteManager::FrameCounter g_frames = nullptr;

unsigned frameCount() {
  return g_frames ? g_frames() : engine::Director::getInstance()->getTotalFrames();
}

// Rounds down to whole megabytes, so 200.9 MB still counts as 200 and does not exceed a budget of
// 200.
int textureMemoryMB() { return static_cast<int>(engine::Texture2D::getTotalMemoryBytes() >> 20); }

}  // namespace

ResCspriteManager* sharedResCspriteManger() { return ResCspriteManager::shared(); }

ResCspriteManager* ResCspriteManager::shared() {
  // The result is not stored here because the constructor sets g_instance itself.
  if (!g_instance) new ResCspriteManager();
  return g_instance;
}

bool ResCspriteManager::hasInstance() { return g_instance != nullptr; }

void ResCspriteManager::releaseInstance() {
  if (g_instance) g_instance->release();
}

void ResCspriteManager::SetFrameCounter(FrameCounter counter) { g_frames = counter; }

ResCspriteManager::ResCspriteManager() {
  if (g_instance) {
    engine::log("ResCspriteManager:Attempted to allocate a second instance of a singleton.");
  }
  g_instance = this;
}

ResCspriteManager::~ResCspriteManager() {
  // The objects unload while this kind's state still exists.
  DestroyAll();
  // A second instance takes over g_instance, so destroying the older one must leave the pointer
  // alone.
  if (g_instance == this) g_instance = nullptr;
}

resource::ResObj* ResCspriteManager::Create(const char* name, unsigned handle) {
  auto* res = new ResCsprite(name, this);
  res->SetHandle(handle);
  AddResource(res);
  return res;
}

void ResCspriteManager::update(float /*seconds*/) {
  RunDeferredCalls();
  RunFastReleases();
  if (frameCount() % kCompactEveryFrames == 0) CompactTimedReleaseQueue();
  KeepTextureBudget();
}

void ResCspriteManager::KeepTextureBudget() {
  const int budget = engine::Texture2D::getTextureBudgetMB();
  if (textureMemoryMB() <= budget) return;
  // Freeing goes on below the budget by the slack, so that the next small load does not start it
  // again at once.
  const int floor = budget - kBudgetSlackMB;
  const bool reached_end =
      FreeTimedReleasesWhile([floor](unsigned) { return textureMemoryMB() >= floor; });
  // When the queue had nothing more to give, the budget grows by 1 MB per update until it reaches
  // the maximum.
  if (reached_end && budget < engine::Texture2D::getTextureBudgetMaxMB()) {
    engine::Texture2D::setTextureBudgetMB(budget + 1);
  }
}

}  // namespace csprite
