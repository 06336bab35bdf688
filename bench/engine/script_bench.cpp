// Script host costs, each side by side with its peer in the same run:
//   - the script heap's allocation function (binned small blocks, system heap above 512 bytes)
//     against LuaJIT's own allocator (what luaL_newstate uses) and plain realloc, on a Lua
//     workload of table and string churn;
//   - a member function called from Lua through the binding layer (cached class check, the
//     flattened method table) against a raw lua_CFunction on a userdata checked with
//     luaL_checkudata, and against tolua++'s stock tolua_isusertype check; the same through a
//     declarative entry, and on an object that carries a peer table.
#include <benchmark/benchmark.h>

#include <cstdlib>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#include <tolua++.h>

#include "core/memory/fmemory.h"
#include "core/memory/lua_allocator.h"
#include "engine/script/lua_binding.h"

namespace {

// ---- allocation function ----

void* reallocAllocate(void*, void* block, std::size_t, std::size_t new_size) {
  if (new_size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, new_size);
}

// Tables with hash and array parts, short and medium strings, a concatenation; garbage is
// left for the collector, so blocks are allocated, resized and freed all the time.
const char* kChurn =
    "function churn(n)\n"
    "  local t = {}\n"
    "  for i = 1, n do\n"
    "    local e = { id = i, name = 'entity_' .. i, pos = { x = i, y = -i } }\n"
    "    e.tags = { 'a' .. (i % 7), 'b' .. (i % 13) }\n"
    "    t[#t + 1] = e\n"
    "  end\n"
    "  local parts = {}\n"
    "  for i = 1, n, 4 do parts[#parts + 1] = t[i].name .. ':' .. t[i].pos.x end\n"
    "  local s = table.concat(parts, ',')\n"
    "  for i = 1, n, 2 do t[i] = nil end\n"
    "  return #s\n"
    "end\n";

// alloc null: LuaJIT's own allocator (luaL_newstate).
void runChurn(benchmark::State& state, lua_Alloc alloc) {
  lua_State* L = alloc ? lua_newstate(alloc, nullptr) : luaL_newstate();
  luaL_openlibs(L);
  if (luaL_dostring(L, kChurn) != 0) {
    state.SkipWithError("churn chunk failed");
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    lua_getglobal(L, "churn");
    lua_pushinteger(L, 2000);
    lua_call(L, 1, 1);
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  lua_close(L);
}

void BM_LuaChurn_Binned(benchmark::State& state) {
  core::FMemory::CreateAlloc();
  runChurn(state, core::luaAllocate);
}
void BM_LuaChurn_Realloc(benchmark::State& state) { runChurn(state, reallocAllocate); }
void BM_LuaChurn_LuaJitAllocator(benchmark::State& state) { runChurn(state, nullptr); }

BENCHMARK(BM_LuaChurn_LuaJitAllocator)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaChurn_Realloc)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaChurn_Binned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaChurn_LuaJitAllocator)
    ->Unit(benchmark::kMicrosecond)
    ->Name("BM_LuaChurn_LuaJitAllocator/again");
BENCHMARK(BM_LuaChurn_Realloc)->Unit(benchmark::kMicrosecond)->Name("BM_LuaChurn_Realloc/again");
BENCHMARK(BM_LuaChurn_Binned)->Unit(benchmark::kMicrosecond)->Name("BM_LuaChurn_Binned/again");

// ---- member calls ----

struct Counter {
  long n = 0;
};

int rawInc(lua_State* L) {
  auto* c = static_cast<Counter*>(luaL_checkudata(L, 1, "BenchRawCounter"));
  ++c->n;
  return 0;
}

engine::LuaClassCheck g_counter_check("engine.BenchCounter");

int bindingInc(lua_State* L) {
  auto* c = engine::LuaBinding::checkSelf<Counter>(L, g_counter_check,
                                                   "lua_engine_BenchCounter_inc");
  ++c->n;
  return 0;
}

int toluaInc(lua_State* L) {
  tolua_Error err;
  if (!tolua_isusertype(L, 1, "engine.BenchCounter", 0, &err)) {
    tolua_error(L, "#ferror in function 'inc'.", &err);
    return 0;
  }
  auto* c = static_cast<Counter*>(tolua_tousertype(L, 1, nullptr));
  if (!c) tolua_error(L, "invalid 'cobj' in function 'inc'", nullptr);
  ++c->n;
  return 0;
}

// The same counter bound as a declarative entry.
struct EntryCounter {
  long n = 0;
  void inc() { ++n; }
};

struct CallState {
  lua_State* L = nullptr;
  Counter bound;
  Counter with_peer;
  EntryCounter entry;
  CallState() {
    L = luaL_newstate();
    luaL_openlibs(L);
    engine::LuaBinding::openState(L);
    // Raw userdata with a method table.
    auto* raw = static_cast<Counter*>(lua_newuserdata(L, sizeof(Counter)));
    new (raw) Counter;
    luaL_newmetatable(L, "BenchRawCounter");
    lua_newtable(L);
    lua_pushcfunction(L, rawInc);
    lua_setfield(L, -2, "inc");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "raw");
    // A bound class.
    engine::LuaBinding::openEngineModule(L);
    engine::LuaBinding::registerClass<Counter>(L, "BenchCounter", "engine.BenchCounter", "");
    engine::LuaBinding::beginClass(L, "BenchCounter");
    engine::LuaBinding::addFunction(L, "inc", bindingInc);
    engine::LuaBinding::addFunction(L, "incTolua", toluaInc);
    engine::LuaBinding::endClass(L);
    engine::LuaClassBinder<EntryCounter>(L, "engine", "BenchEntryCounter",
                                         "engine.BenchEntryCounter", "")
        .method("inc", &EntryCounter::inc);
    engine::LuaBinding::closeEngineModule(L);
    engine::LuaBinding::pushObject(L, &bound, "engine.BenchCounter");
    lua_setglobal(L, "bound");
    engine::LuaBinding::pushObject(L, &with_peer, "engine.BenchCounter");
    lua_setglobal(L, "with_peer");
    luaL_dostring(L, "with_peer.label = 'a field set on the object makes its peer table'");
    engine::LuaBinding::pushObject(L, &entry, "engine.BenchEntryCounter");
    lua_setglobal(L, "entry");
    luaL_dostring(L,
                  "function loop_fetched(o, name, n) local f = o[name]"
                  " for i = 1, n do f(o) end end\n"
                  "function loop_method(o, name, n) for i = 1, n do o[name](o) end end\n");
  }
  ~CallState() {
    engine::LuaBinding::closeState(L);
    lua_close(L);
  }
};

void runCalls(benchmark::State& state, const char* loop, const char* object, const char* name) {
  CallState cs;
  constexpr int kCalls = 1000;
  for (auto _ : state) {
    lua_getglobal(cs.L, loop);
    lua_getglobal(cs.L, object);
    lua_pushstring(cs.L, name);
    lua_pushinteger(cs.L, kCalls);
    if (lua_pcall(cs.L, 3, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(cs.L, -1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// The call and the self check (the function fetched once).
void BM_MemberCall_RawCheckudata(benchmark::State& s) { runCalls(s, "loop_fetched", "raw", "inc"); }
void BM_MemberCall_Binding(benchmark::State& s) { runCalls(s, "loop_fetched", "bound", "inc"); }
void BM_MemberCall_ToluaIsUsertype(benchmark::State& s) {
  runCalls(s, "loop_fetched", "bound", "incTolua");
}
// The same written as obj:method(), the lookup through each side's __index included.
void BM_MethodLookupAndCall_RawCheckudata(benchmark::State& s) {
  runCalls(s, "loop_method", "raw", "inc");
}
void BM_MethodLookupAndCall_Binding(benchmark::State& s) {
  runCalls(s, "loop_method", "bound", "inc");
}
void BM_MethodLookupAndCall_ToluaIsUsertype(benchmark::State& s) {
  runCalls(s, "loop_method", "bound", "incTolua");
}
// A declarative entry (the form every binding uses), and a bound object with a peer table
// (its lookup checks the peer first, through a C index function).
void BM_MemberCall_Entry(benchmark::State& s) { runCalls(s, "loop_fetched", "entry", "inc"); }
void BM_MethodLookupAndCall_Entry(benchmark::State& s) {
  runCalls(s, "loop_method", "entry", "inc");
}
void BM_MethodLookupAndCall_BindingWithPeer(benchmark::State& s) {
  runCalls(s, "loop_method", "with_peer", "inc");
}

BENCHMARK(BM_MemberCall_RawCheckudata);
BENCHMARK(BM_MemberCall_Binding);
BENCHMARK(BM_MemberCall_ToluaIsUsertype);
BENCHMARK(BM_MethodLookupAndCall_RawCheckudata);
BENCHMARK(BM_MethodLookupAndCall_Binding);
BENCHMARK(BM_MethodLookupAndCall_ToluaIsUsertype);
BENCHMARK(BM_MemberCall_Entry);
BENCHMARK(BM_MethodLookupAndCall_Entry);
BENCHMARK(BM_MethodLookupAndCall_BindingWithPeer);

}  // namespace

BENCHMARK_MAIN();
