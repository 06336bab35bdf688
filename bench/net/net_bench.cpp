// Game-server connection benchmarks, each beside its peer in the same run:
//
//   Dispatch/Script      the main-thread half of update(): cut packets from a 64 KiB stream,
//                        hand each to "OnNetRecv", which reads five fields with ReadFMT
//   Dispatch/PlainCpp    a plain C++ loop cutting the same stream and decoding the same fields
//   Dispatch/BarePcall   the same loop handing the five decoded values to a script function
//                        with a bare lua_pcall (the peer the script path is measured against)
//   UpdateLoopback       packets per second through Network1::update over 127.0.0.1 with the
//                        same script, the peer sending as fast as the client reads
//   EchoRealFrames/N     a script echo loop in real 16 ms frames (30 of them): each frame
//                        writes N 60-byte messages with WriteBegin/WriteFMT/Send, then calls
//                        update(). Frames cannot run back to back here: a frame's bytes are
//                        handed to the worker only when it has finished the previous cycle,
//                        which real frame spacing guarantees. 32768 / 60 = 546 messages fill
//                        the send buffer exactly; 547 overflow it (the connection closes).
//                        With the default limit of 50 packets per update, more than 50
//                        echoes per frame pile up in the receive buffer until it overflows.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "engine/script/script_engine.h"
#include "net/i_lua_net_callback.h"
#include "net/net_bindings.h"
#include "net/net_manager.h"
#include "net/network1.h"
#include "net/packet_cutter.h"
#include "tests/support/game_peer.h"

namespace {

const char* kScript = R"(
COUNT = 0
SUM = 0
function OnNetRecv(id, one)
  local a, b, c, s, d = UserMsgAdapter.ReadFMT('IIHsC')
  COUNT = COUNT + 1
  SUM = SUM + a + c + d + #s
end
function CountOnly(id, one)
  COUNT = COUNT + 1
end
function BareHandler(a, b, c, s, d)
  COUNT = COUNT + 1
  SUM = SUM + a + c + d + #s
end
function OnNetAsyncConnected(ok) CONNECTED = ok end
function OnNetDisconnect() DISCONNECTED = true end
function sendBatch(n)
  local ok = true
  for i = 1, n do
    UserMsgAdapter.WriteBegin(7)
    UserMsgAdapter.WriteFMT('IIHsC', i, 2, 3, TEXT43, 5)
    ok = UserMsgAdapter.Send(0) and ok
  end
  return ok
end
TEXT43 = string.rep('t', 43)
)";

lua_State* script() {
  static lua_State* L = [] {
    lua_State* state = engine::ScriptEngine::getInstance()->getLuaState();
    register_all_net(state);
    luaL_dostring(state, kScript);
    return state;
  }();
  return L;
}

double globalNumber(const char* name) {
  lua_State* L = script();
  lua_getglobal(L, name);
  const double v = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return v;
}

void setGlobalNumber(const char* name, double v) {
  lua_State* L = script();
  lua_pushnumber(L, v);
  lua_setglobal(L, name);
}

std::string be16(unsigned v) {
  return std::string{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}
std::string be32(unsigned v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// Body of five fields: I I H s C (21 bytes with an 8-letter text).
std::string fiveFields(unsigned i) {
  return be32(i) + be32(i * 3) + be16(i & 0xFFFF) + be16(8) + "abcdefgh" +
         std::string(1, static_cast<char>(i & 0x7F));
}

// As many whole packets as fit in the 64 KiB receive buffer.
std::string stream(const testsupport::GamePeer& framer, std::size_t* count) {
  std::string s;
  *count = 0;
  for (unsigned i = 0;; ++i) {
    const std::string p = framer.frame(static_cast<unsigned short>(i), fiveFields(i));
    if (s.size() + p.size() > net::kRecvBufferSize) break;
    s += p;
    ++*count;
  }
  return s;
}

// `handler`: the global function that "OnNetRecv" is for the run (restored after).
void runDispatch(benchmark::State& state, const char* handler) {
  lua_State* L = script();
  lua_getglobal(L, "OnNetRecv");
  lua_getglobal(L, handler);
  lua_setglobal(L, "OnNetRecv");
  const unsigned char mask = net::PacketCutter::headerMask();
  testsupport::GamePeer framer(mask);
  std::size_t packets = 0;
  const std::string bytes = stream(framer, &packets);
  std::vector<char> buffer(net::kRecvBufferSize);
  net::ILuaNetCallback callback;
  unsigned generation = 0;
  for (auto _ : state) {
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    std::size_t length = bytes.size();
    std::uint32_t bad = 0;
    net::PacketCutter::dispatch(buffer.data(), &length, 1 << 30, mask, &callback, &generation,
                                &bad);
    benchmark::DoNotOptimize(length);
  }
  lua_setglobal(L, "OnNetRecv");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * packets));
  state.counters["ns_per_packet"] = benchmark::Counter(
      static_cast<double>(state.iterations() * packets),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchmark::DoNotOptimize(globalNumber("SUM"));
}
void BM_Dispatch_Script(benchmark::State& state) { runDispatch(state, "OnNetRecv"); }
BENCHMARK(BM_Dispatch_Script)->Name("Dispatch/Script");
// Where the time goes: the same dispatch into a handler that reads nothing (the cutter, the
// hand-over and the protected call of "OnNetRecv" alone).
void BM_Dispatch_ScriptNoRead(benchmark::State& state) { runDispatch(state, "CountOnly"); }
BENCHMARK(BM_Dispatch_ScriptNoRead)->Name("Dispatch/ScriptNoRead");

struct Fields {
  std::uint32_t a, b;
  std::uint16_t c;
  std::string text;
  std::uint8_t d;
};

// The five fields of one packet, the text left in the buffer.
struct Decoded {
  std::uint32_t a, b;
  std::uint16_t c;
  const char* text;
  std::size_t n;
  std::uint8_t d;
};

// Cuts the first `size` bytes of `data` by the 6-byte header and decodes each packet's fields
// into each(decoded), which returns false to stop.
template <class Each>
void forEachPacket(const char* data, std::size_t size, unsigned char mask, Each&& each) {
  const auto* b = reinterpret_cast<const unsigned char*>(data);
  std::size_t pos = 0;
  while (size - pos >= 6) {
    const std::size_t total = (static_cast<std::size_t>(b[pos + 1] ^ mask) << 16) |
                              (static_cast<std::size_t>(b[pos + 2] ^ mask) << 8) |
                              static_cast<std::size_t>(b[pos + 3] ^ mask);
    if (total < 6 || size - pos < total) return;
    const unsigned char* f = b + pos + 6;
    Decoded d;
    d.a = (std::uint32_t{f[0]} << 24) | (std::uint32_t{f[1]} << 16) | (f[2] << 8) | f[3];
    d.b = (std::uint32_t{f[4]} << 24) | (std::uint32_t{f[5]} << 16) | (f[6] << 8) | f[7];
    d.c = static_cast<std::uint16_t>((f[8] << 8) | f[9]);
    d.n = static_cast<std::size_t>((f[10] << 8) | f[11]);
    d.text = reinterpret_cast<const char*>(f + 12);
    d.d = f[12 + d.n];
    if (!each(d)) return;
    pos += total;
  }
}

void BM_Dispatch_PlainCpp(benchmark::State& state) {
  const unsigned char mask = net::PacketCutter::headerMask();
  testsupport::GamePeer framer(mask);
  std::size_t packets = 0;
  const std::string bytes = stream(framer, &packets);
  std::vector<char> buffer(net::kRecvBufferSize);
  double sum = 0;
  for (auto _ : state) {
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    forEachPacket(buffer.data(), bytes.size(), mask, [&](const Decoded& d) {
      Fields out;
      out.a = d.a;
      out.b = d.b;
      out.c = d.c;
      out.text.assign(d.text, d.n);
      out.d = d.d;
      sum += out.a + out.c + out.d + out.text.size();
      return true;
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * packets));
  state.counters["ns_per_packet"] = benchmark::Counter(
      static_cast<double>(state.iterations() * packets),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Dispatch_PlainCpp)->Name("Dispatch/PlainCpp");

// The peer of Dispatch/Script: the same stream cut and decoded by plain C++, the five values
// pushed and handed to a script function ("BareHandler", the same body as "OnNetRecv" minus
// the ReadFMT) with a bare lua_pcall, the function taken once from a stack slot.
void BM_Dispatch_BarePcall(benchmark::State& state) {
  lua_State* L = script();
  const unsigned char mask = net::PacketCutter::headerMask();
  testsupport::GamePeer framer(mask);
  std::size_t packets = 0;
  const std::string bytes = stream(framer, &packets);
  std::vector<char> buffer(net::kRecvBufferSize);
  lua_getglobal(L, "BareHandler");
  const int handler = lua_gettop(L);
  for (auto _ : state) {
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    bool failed = false;
    forEachPacket(buffer.data(), bytes.size(), mask, [&](const Decoded& d) {
      lua_pushvalue(L, handler);
      lua_pushnumber(L, d.a);
      lua_pushnumber(L, d.b);
      lua_pushnumber(L, d.c);
      lua_pushlstring(L, d.text, d.n);
      lua_pushnumber(L, d.d);
      failed = lua_pcall(L, 5, 0, 0) != 0;
      return !failed;
    });
    if (failed) {
      state.SkipWithError("handler failed");
      lua_settop(L, handler);
      break;
    }
  }
  lua_settop(L, handler - 1);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * packets));
  state.counters["ns_per_packet"] =
      benchmark::Counter(static_cast<double>(state.iterations() * packets),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Dispatch_BarePcall)->Name("Dispatch/BarePcall");

// Packets through the whole client over loopback: each iteration the peer writes 1000
// packets (27 KB) and the client updates back to back until "OnNetRecv" has seen them all, so
// the time covers the worker's receive, the hand-over and the dispatch. (The peer waits for
// each batch: more than 64 KiB unread between two updates closes the connection.) The
// frame-packet limit is lifted so one update can drain a batch.
void BM_UpdateLoopback(benchmark::State& state) {
  script();
  const unsigned char mask = net::PacketCutter::headerMask();
  testsupport::GamePeer peer(mask);
  if (!peer.start()) {
    state.SkipWithError("cannot listen");
    return;
  }
  net::NetManager manager(new net::Network1(new net::ILuaNetCallback()));
  manager.setFramePacket(1 << 30);
  manager.connect("127.0.0.1", peer.port(), 2000);
  for (int i = 0; i < 2000 && !peer.hasClient(); ++i) {
    manager.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  manager.update();
  constexpr int kBatch = 1000;
  std::string batch;
  for (unsigned i = 0; i < kBatch; ++i)
    batch += peer.frame(static_cast<unsigned short>(i), fiveFields(i));
  setGlobalNumber("COUNT", 0);
  double expected = 0;
  std::int64_t updates = 0;
  for (auto _ : state) {
    if (!peer.sendRaw(batch)) {
      state.SkipWithError("the connection closed");
      break;
    }
    expected += kBatch;
    while (globalNumber("COUNT") < expected) {
      manager.update();
      ++updates;
    }
  }
  peer.closeClient();
  state.SetItemsProcessed(static_cast<int64_t>(expected));
  state.counters["ns_per_packet"] = benchmark::Counter(
      expected, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["updates_per_batch"] =
      static_cast<double>(updates) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UpdateLoopback)->Name("UpdateLoopback")->UseRealTime();

// Echo loop over the process-wide manager (the one UserMsgAdapter::Send uses).
struct EchoSetup {
  testsupport::GamePeer peer{net::PacketCutter::headerMask()};
  net::NetManager* manager = nullptr;
  bool ok = false;

  EchoSetup() {
    script();
    peer.setEcho(true);
    if (!peer.start()) return;
    manager = net::NetManager::getInstance();
    manager->setFramePacket(1 << 30);
    if (!manager->connect("127.0.0.1", peer.port(), 2000)) return;
    for (int i = 0; i < 2000 && globalNumber("CONNECTED") == 0; ++i) {
      manager->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ok = peer.waitForClient(2000);
  }
  ~EchoSetup() {
    if (manager) {
      manager->disconnect();
      for (int i = 0; i < 50; ++i) {
        manager->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      manager->setFramePacket(net::kDefaultFramePacket);
    }
    lua_State* L = script();
    lua_pushnil(L);
    lua_setglobal(L, "CONNECTED");
  }
};

bool sendBatch(int n) {
  lua_State* L = script();
  lua_getglobal(L, "sendBatch");
  lua_pushinteger(L, n);
  lua_pcall(L, 1, 1, 0);
  const bool ok = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return ok;
}

void BM_EchoRealFrames(benchmark::State& state) {
  EchoSetup setup;
  if (!setup.ok) {
    state.SkipWithError("no connection");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  const int limit = static_cast<int>(state.range(1));
  setup.manager->setFramePacket(limit > 0 ? limit : 1 << 30);
  setGlobalNumber("COUNT", 0);
  lua_State* L = script();
  lua_pushnil(L);
  lua_setglobal(L, "DISCONNECTED");
  bool all_sent = true;
  double busy = 0;
  int frame = 0, first_refused = -1;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool sent = sendBatch(n);
    if (!sent && first_refused < 0) first_refused = frame;
    ++frame;
    all_sent = sent && all_sent;
    setup.manager->update();
    const auto used = std::chrono::steady_clock::now() - start;
    busy += std::chrono::duration<double, std::milli>(used).count();
    std::this_thread::sleep_until(start + std::chrono::milliseconds(16));
  }
  state.counters["msgs_per_frame"] = n;
  state.counters["echoes_per_frame"] = globalNumber("COUNT") / static_cast<double>(state.iterations());
  state.counters["busy_ms_per_frame"] = busy / static_cast<double>(state.iterations());
  state.counters["sent_ok"] = all_sent ? 1 : 0;
  state.counters["first_refused_frame"] = first_refused;
  lua_getglobal(L, "DISCONNECTED");
  state.counters["closed"] = lua_toboolean(L, -1) ? 1 : 0;
  lua_pop(L, 1);
}
// Args: messages per frame, frame-packet limit (0: lifted, so only the send buffer bounds).
BENCHMARK(BM_EchoRealFrames)
    ->Name("EchoRealFrames")
    ->ArgNames({"msgs", "limit"})
    ->Args({50, 0})->Args({200, 0})->Args({400, 0})->Args({500, 0})->Args({546, 0})
    ->Args({547, 0})->Args({50, 50})->Args({100, 50})
    ->Iterations(30)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
