#include "engine/base/autorelease_pool.h"

#include <algorithm>
#include <cassert>

#include "engine/base/ref.h"

namespace engine {
namespace {
PoolManager* g_pool_manager = nullptr;
}

AutoreleasePool::AutoreleasePool() { PoolManager::getInstance()->push(this); }

AutoreleasePool::~AutoreleasePool() {
  clear();
  if (g_pool_manager) g_pool_manager->pop();
}

void AutoreleasePool::addObject(Ref* object) { objects_.push_back(object); }

void AutoreleasePool::clear() {
  // Releasing may autorelease again (a destructor handing something on); those objects go
  // into the fresh list and wait for the next clear.
  clearing_ = true;
  std::vector<Ref*> releasing;
  releasing.swap(objects_);
  for (Ref* obj : releasing) obj->release();
  clearing_ = false;
}

bool AutoreleasePool::contains(const Ref* object) const {
  return std::find(objects_.begin(), objects_.end(), object) != objects_.end();
}

PoolManager* PoolManager::getInstance() {
  if (!g_pool_manager) {
    g_pool_manager = new PoolManager;
    // The bottom pool lives as long as the manager; it pushes itself.
    new AutoreleasePool;
  }
  return g_pool_manager;
}

void PoolManager::destroyInstance() {
  delete g_pool_manager;
  g_pool_manager = nullptr;
}

PoolManager::PoolManager() { pools_.reserve(8); }

PoolManager::~PoolManager() {
  // Pools clear themselves when deleted; pop from the top so each pop matches its pool.
  while (!pools_.empty()) {
    AutoreleasePool* top = pools_.back();
    top->clear();
    pools_.pop_back();
    // Pools made on the stack are not ours to delete; only the bottom one is heap-made.
    if (pools_.empty()) {
      g_pool_manager = nullptr;  // the bottom pool's destructor must not pop again
      delete top;
      g_pool_manager = this;
    }
  }
}

AutoreleasePool* PoolManager::getCurrentPool() const { return pools_.back(); }

bool PoolManager::isObjectInPools(const Ref* object) const {
  for (const AutoreleasePool* p : pools_)
    if (p->contains(object)) return true;
  return false;
}

void PoolManager::push(AutoreleasePool* pool) { pools_.push_back(pool); }

void PoolManager::pop() {
  assert(!pools_.empty());
  pools_.pop_back();
}

}  // namespace engine
