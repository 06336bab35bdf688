/*
 * Routes each script allocation to one of two heaps by comparing its size with kSmallBlockLimit.
 * The old size passed in decides which heap releases a block, so it must be the size last
 * requested for it. A resize across the limit becomes allocate, copy, release, in that order, so a
 * failure leaves the old block intact.
 */
#include "core/memory/lua_allocator.h"

#include <cstdlib>
#include <cstring>

#include "core/memory/fmemory.h"
#include "engine/platform/fault_injection.h"
#include "engine/script/script_engine.h"

namespace core {

void* umalloc(std::size_t size) {
  if (size == 0) return nullptr;
  return FMemory::Malloc(size, FMalloc::kDefaultAlignment);
}

void* urealloc(void* block, std::size_t size) {
  return FMemory::Realloc(block, size, FMalloc::kDefaultAlignment);
}

void ufree(void* block) { FMemory::Free(block); }

void* luaAllocate(void*, void* block, std::size_t old_size, std::size_t new_size) {
  // A test can refuse a request for more memory; releases and shrinks always go through.
  if ((!block || new_size > old_size) && new_size > 0 &&
      engine::FaultInjection::refuseAllocation()) {
    return nullptr;
  }
  // old_size is not consulted without a block, as Lua may pass an object kind there. A zero
  // new_size ends in umalloc, which returns null.
  if (!block) return new_size > kSmallBlockLimit ? std::malloc(new_size) : umalloc(new_size);
  if (new_size == 0) {
    if (old_size <= kSmallBlockLimit)
      ufree(block);
    else
      std::free(block);
    return nullptr;
  }
  if (old_size > kSmallBlockLimit) {
    if (new_size > kSmallBlockLimit) return std::realloc(block, new_size);
    void* moved = umalloc(new_size);
    if (!moved) return nullptr;
    // Here new_size <= 512 < old_size, so the copy stays inside both blocks.
    std::memcpy(moved, block, new_size);
    std::free(block);
    return moved;
  }
  if (new_size > kSmallBlockLimit) {
    void* moved = std::malloc(new_size);
    if (!moved) return nullptr;
    std::memcpy(moved, block, old_size);
    ufree(block);
    return moved;
  }
  return urealloc(block, new_size);
}

void installScriptAllocator() {
  FMemory::CreateAlloc();
  engine::ScriptEngine::setAllocator(luaAllocate, nullptr);
}

}  // namespace core
