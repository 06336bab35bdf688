// The script heap refusing memory: the 1st, 2nd, ... Nth request of a script state for more
// memory gets null from luaAllocate, until a run gets through. Each run must end in success
// or the runtime's memory error, the state must still run code afterwards, and closing it
// must give every small block back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/memory/fmalloc_binned.h"
#include "core/memory/fmemory.h"
#include "core/memory/lua_allocator.h"
#include "engine/platform/fault_injection.h"

namespace {

using engine::FaultInjection;

// Tables, strings and closures: the kinds of blocks a game script asks for, small ones and
// ones that grow past the small-block limit. No protected call inside, so a refusal either
// fails the run or is absorbed by the runtime without changing the result.
const char* const kScript =
    "local t = {}\n"
    "for i = 1, 300 do t[i] = { id = i, name = 'item' .. i } end\n"
    "local parts = {}\n"
    "for i = 1, 60 do parts[#parts + 1] = string.rep('ab', i * 5) end\n"
    "local joined = table.concat(parts, ',')\n"
    "local function counter() local n = 0 return function() n = n + 1 return n end end\n"
    "local c = counter()\n"
    "for _ = 1, 10 do c() end\n"
    "local label = string.format('%s-%d', 'sum', 3)\n"
    "local sum = 0\n"
    "for i = 1, #t do sum = sum + t[i].id end\n"
    "return sum + #joined + c() + #label";

// 300 ids sum to 45150; the 60 parts hold 10 * (1 + ... + 60) = 18300 characters and 59
// commas; the counter ends at 11; the label is "sum-3".
constexpr lua_Number kExpected = 45150 + 18300 + 59 + 11 + 5;

int OpenLibs(lua_State* L) {
  luaL_openlibs(L);
  return 0;
}

struct ScriptRun {
  bool state_made = false;
  bool struck = false;  // the refusal came
  int status = -1;      // of the first protected call that did not succeed, else 0
  lua_Number result = 0;
  std::string error;
};

// Runs the script in a fresh state with the allocation switch armed once the state exists;
// closes the state after checking that it still runs code once the switch is off. (The
// runtime's own lua_newstate does not survive a refusal: it touches the unfinished state. The
// game makes its one state at start-up, where no memory means no game anyway.)
ScriptRun RunScript(long fail_at) {
  ScriptRun run;
  lua_State* L = lua_newstate(core::luaAllocate, nullptr);
  if (!L) return run;
  FaultInjection::failNthAllocation(fail_at);
  run.state_made = true;
  run.status = lua_cpcall(L, OpenLibs, nullptr);
  if (run.status == 0) {
    run.status = luaL_loadstring(L, kScript);
    if (run.status == 0) run.status = lua_pcall(L, 0, 1, 0);
  }
  if (run.status == 0) {
    run.result = lua_tonumber(L, -1);
  } else if (const char* text = lua_tostring(L, -1)) {
    run.error = text;
  }
  lua_settop(L, 0);
  run.struck = FaultInjection::allocationStruck();
  FaultInjection::failNthAllocation(0);
  // The state a memory error left behind is still sound (without the libraries, which a
  // refusal may have stopped from opening).
  EXPECT_EQ(luaL_dostring(L,
                          "local s = {} for i = 1, 50 do s[i] = { i, 'k' .. i } end "
                          "return #s"),
            0)
      << "after a failure at allocation " << fail_at << ": " << lua_tostring(L, -1);
  lua_close(L);
  return run;
}

TEST(ScriptHeapFaults, EveryRefusedAllocationEndsInTheMemoryErrorAndAFreedState) {
  if (!FaultInjection::kCompiledIn) {
    GTEST_SKIP() << "built without RR_FAULT_INJECTION (the sanitizer build compiles it in)";
  }
  core::FMemory::CreateAlloc();
  auto* binned = dynamic_cast<core::FMallocBinned*>(core::GMalloc);
  ASSERT_NE(binned, nullptr);
  const std::size_t blocks_before = binned->GetStats().small_blocks;

  int memory_errors = 0;
  for (long n = 1; n < 100000; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
    const ScriptRun run = RunScript(n);
    const bool struck = run.struck;
    ASSERT_EQ(binned->GetStats().small_blocks, blocks_before) << "a closed state kept blocks";
    ASSERT_TRUE(run.state_made);
    if (run.status == 0) {
      // Success, with the refused block (if the runtime asked for one) handled inside.
      EXPECT_EQ(run.result, kExpected);
      if (!struck) {
        EXPECT_GT(memory_errors, 100) << "the script should have met many refusals first";
        std::printf("%ld allocations: %d refusals ended in the memory error\n", n - 1,
                    memory_errors);
        return;
      }
      continue;
    }
    ASSERT_TRUE(struck) << "failed without a refusal: " << run.error;
    // A refusal may also end in success (a block the runtime can do without); a failure
    // must be the memory error.
    ASSERT_EQ(run.status, LUA_ERRMEM) << run.error;
    ++memory_errors;
  }
  FAIL() << "the script never got through";
}

}  // namespace
