// libFuzzer target for what the game server's bytes reach: the packet cutter, the inflation
// of compressed bodies and the message adapter's ReadFMT.
//
// Input layout: byte 0 = frame-packet limit (1..256), bytes 1..8 = a format (each byte picks
// one of the letters C c H h I i f s b or an invalid one), the rest = the byte stream as it
// would sit in the main receive buffer, appended in pieces of at most 4 KiB.
//
// Build (clang), with the libraries instrumented too so the fuzzer sees their coverage:
//   cmake -S . -B build-fuzz -G Ninja -DRR_BUILD_FUZZ=ON -DCMAKE_C_COMPILER=clang \
//         -DCMAKE_CXX_COMPILER=clang++ -DRR_BUILD_TESTS=OFF -DRR_BUILD_BENCH=OFF \
//         -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address \
//         -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link,address
//   cmake --build build-fuzz --target net_packet_fuzz
//   build-fuzz/bin/net_packet_fuzz -max_len=70000 -max_total_time=120 CORPUS_DIR
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "engine/script/script_engine.h"
#include "net/i_lua_net_callback.h"
#include "net/i_net_callback.h"
#include "net/net_bindings.h"
#include "net/packet_cutter.h"
#include "net/user_msg_adapter.h"

namespace {

lua_State* state() {
  static lua_State* L = [] {
    lua_State* s = engine::ScriptEngine::getInstance()->getLuaState();
    register_all_net(s);
    return s;
  }();
  return L;
}

class FuzzCallback : public net::INetCallback {
 public:
  explicit FuzzCallback(std::string fmt) : fmt_(std::move(fmt)) {}
  void onRecv(unsigned short id, bool compressed, const char* body, unsigned length) override {
    static char inflated[net::ILuaNetCallback::kInflateBufferSize];
    if (compressed) {
      const long n = net::ILuaNetCallback::inflateBody(body, length, inflated, sizeof(inflated));
      if (n < 0) return;
      body = inflated;
      length = static_cast<unsigned>(n);
    }
    // An exact heap copy, so a read past the message is caught.
    std::vector<char> exact(body, body + length);
    net::UserMsgAdapter::setRecvMsg(exact.data(), static_cast<short>(id),
                                    static_cast<int>(length));
    lua_State* L = state();
    const int top = lua_gettop(L);
    lua_pushstring(L, fmt_.c_str());
    net::UserMsgAdapter::ReadFMT(L);
    if (net::UserMsgAdapter::recvIndex() > static_cast<int>(length)) __builtin_trap();
    lua_settop(L, top);
    // Byte buffers read by `b` belong to the script collector; collect them now so that
    // what is left at exit is a real leak.
    lua_gc(L, LUA_GCCOLLECT, 0);
    net::UserMsgAdapter::setRecvMsg(nullptr, 0, 0);
  }
  void onDisconnect() override {}
  void onConnect(bool) override {}
  void log(const char*) override {}

 private:
  std::string fmt_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  static const char kLetters[] = "CcHhIifsbz";
  const int limit = 1 + data[0];
  std::string fmt;
  for (int i = 1; i <= 8; ++i) fmt += kLetters[data[i] % (sizeof(kLetters) - 1)];
  FuzzCallback callback(fmt);
  const unsigned char mask = net::PacketCutter::headerMask();
  std::vector<char> buffer(net::kRecvBufferSize);
  std::size_t length = 0;
  unsigned generation = 0;
  std::size_t pos = 9;
  while (pos < size) {
    const std::size_t chunk = std::min<std::size_t>(4096, size - pos);
    if (length + chunk > buffer.size()) return 0;  // the connection closes here
    std::memcpy(buffer.data() + length, data + pos, chunk);
    length += chunk;
    pos += chunk;
    std::uint32_t bad = 0;
    if (net::PacketCutter::dispatch(buffer.data(), &length, limit, mask, &callback, &generation,
                                    &bad) == net::PacketCutter::kCorrupt) {
      return 0;
    }
    if (length > buffer.size()) __builtin_trap();
  }
  return 0;
}
