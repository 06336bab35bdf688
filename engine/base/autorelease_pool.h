// Autorelease pools. Ref::autorelease() hands one reference to the current pool (the top of the
// PoolManager's stack); clear() releases every object once, in the order they were added. The
// director clears the bottom pool once per frame, after drawing. Main thread only.
#pragma once

#include <vector>

namespace engine {

class Ref;

class AutoreleasePool {
 public:
  // Pushes itself onto the PoolManager's stack; the destructor clears and pops it. A pool made
  // on the stack thus collects what a block autoreleases.
  AutoreleasePool();
  ~AutoreleasePool();
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

  void addObject(Ref* object);
  // Releases every object added so far. Objects autoreleased while clearing land in the pool
  // again and wait for the next clear.
  void clear();
  bool contains(const Ref* object) const;
  std::size_t size() const { return objects_.size(); }
  bool isClearing() const { return clearing_; }

 private:
  std::vector<Ref*> objects_;
  bool clearing_ = false;
};

class PoolManager {
 public:
  // Created on first use with one pool at the bottom of the stack.
  static PoolManager* getInstance();
  // Clears and frees every pool and the manager (application tear-down).
  static void destroyInstance();

  AutoreleasePool* getCurrentPool() const;
  bool isObjectInPools(const Ref* object) const;

 private:
  friend class AutoreleasePool;
  PoolManager();
  ~PoolManager();
  void push(AutoreleasePool* pool);
  void pop();

  std::vector<AutoreleasePool*> pools_;
};

}  // namespace engine
