// The script heap's allocation policy: blocks of at most kSmallBlockLimit bytes go to the
// small-block allocator (GMalloc, through umalloc/urealloc/ufree), larger ones to the system
// heap. A block's side follows from its size alone, so no per-block bookkeeping is kept.
//
// Main thread only (the script thread). The script host gets luaAllocate through
// installScriptAllocator() before its state is created.
#pragma once

#include <cstddef>

namespace core {

constexpr std::size_t kSmallBlockLimit = 512;

// 0 bytes: null; else a block of the small-block allocator with the default alignment.
void* umalloc(std::size_t size);
// Resizes within the small-block allocator, keeping the contents up to the smaller size.
void* urealloc(void* block, std::size_t size);
// Returns the block to the small-block allocator; null is ignored.
void ufree(void* block);

// The script runtime's allocation function (lua_Alloc): user data unused.
//   no block:              new size > 512 -> system heap, else umalloc
//   new size 0:            old size <= 512 -> ufree, else system heap; null
//   old > 512, new > 512:  system heap reallocation
//   old > 512, new <= 512: umalloc, copy the new size, release the old block to the heap
//   old <= 512, new > 512: heap allocation, copy the old size, ufree the old block
//   both <= 512:           urealloc
// A failed move returns null and leaves the old block as it was. In a build with
// RR_FAULT_INJECTION a test can refuse the N-th request for more memory
// (engine::FaultInjection::failNthAllocation).
void* luaAllocate(void* user_data, void* block, std::size_t old_size, std::size_t new_size);

// Creates GMalloc (FMemory::CreateAlloc) and hands luaAllocate to the engine's script host.
// Call before the script engine is first used.
void installScriptAllocator();

}  // namespace core
