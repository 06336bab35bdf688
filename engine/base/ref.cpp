/*
 * Keeps the owner count of engine objects; the last release() deletes the object, so it must live
 * on the heap.
 */
#include "engine/base/ref.h"

#include <cassert>

#include "engine/base/autorelease_pool.h"

namespace engine {

Ref::Ref() : reference_count_(1) {}

Ref::~Ref() = default;

void Ref::retain() {
  assert(reference_count_ > 0 && "retain of a released object");
  ++reference_count_;
}

void Ref::release() {
  // Decrementing an unsigned 0 would wrap around.
  assert(reference_count_ > 0 && "release of a released object");
  if (--reference_count_ == 0) delete this;
}

Ref* Ref::autorelease() {
  PoolManager::getInstance()->getCurrentPool()->addObject(this);
  return this;
}

}  // namespace engine
