#include "net/i_lua_net_callback.h"

#include <zlib.h>

#include "engine/base/log.h"
#include "engine/base/repeat_log.h"
#include "engine/script/lua_binding.h"
#include "engine/script/script_engine.h"
#include "net/user_msg_adapter.h"

namespace net {

const char* const ILuaNetCallback::ON_NET_ASYNC_CONNECTED = "OnNetAsyncConnected";
const char* const ILuaNetCallback::ON_NET_DISCONNCT = "OnNetDisconnect";
const char* const ILuaNetCallback::ON_NET_RECV = "OnNetRecv";

namespace {
// Shared by every packet: a body is valid only during its "OnNetRecv" call.
char g_inflate_buffer[ILuaNetCallback::kInflateBufferSize];
}  // namespace

ILuaNetCallback::ILuaNetCallback() : L_(engine::ScriptEngine::getInstance()->getLuaState()) {}

long ILuaNetCallback::inflateBody(const char* body, unsigned length, char* out,
                                  std::size_t capacity) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return -1;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body));
  z.avail_in = length;
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(capacity);
  const int rc = inflate(&z, Z_FINISH);
  const long produced = static_cast<long>(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? produced : -1;
}

void ILuaNetCallback::onRecv(unsigned short id, bool compressed, const char* body,
                             unsigned length) {
  if (compressed) {
    const long n = inflateBody(body, length, g_inflate_buffer, sizeof(g_inflate_buffer));
    if (n < 0) return;  // corrupt, or larger than the buffer: the packet is dropped
    body = g_inflate_buffer;
    length = static_cast<unsigned>(n);
  }
  UserMsgAdapter::setRecvMsg(body, static_cast<short>(id), static_cast<int>(length));
  // Called once per packet: the handler and the function go below the arguments as they are
  // pushed, so nothing on the stack is moved (ScriptEngine::executeGlobalFunction would).
  lua_State* L = engine::ScriptEngine::getInstance()->getLuaState();
  if (L) {
    const int handler = lua_gettop(L) + 1;
    engine::LuaBinding::pushMessageHandler(L);
    engine::LuaBinding::getGlobalInterned(L, &ON_NET_RECV, ON_NET_RECV);
    // Missing, it is missing for every packet: one line per burst.
    static engine::RepeatLog missing;
    if (lua_isfunction(L, -1)) {
      missing.end();
      lua_pushinteger(L, id);
      lua_pushinteger(L, 1);
      engine::LuaBinding::callWithHandler(L, handler, 2);
    } else {
      missing.fail("[LUA ERROR] name '%s' does not represent a Lua function", ON_NET_RECV);
      lua_settop(L, handler - 1);
    }
  }
  // The body is gone after the call; a late ReadFMT must not see it.
  UserMsgAdapter::setRecvMsg(nullptr, static_cast<short>(id), 0);
}

void ILuaNetCallback::onDisconnect() {
  auto* engine = engine::ScriptEngine::getInstance();
  engine->pushInt(1);
  engine->executeGlobalFunction(ON_NET_DISCONNCT, 1);
}

void ILuaNetCallback::onConnect(bool ok) {
  auto* engine = engine::ScriptEngine::getInstance();
  engine->pushBoolean(ok);
  engine->pushInt(1);
  engine->pushInt(1);
  engine->executeGlobalFunction(ON_NET_ASYNC_CONNECTED, 3);
}

void ILuaNetCallback::log(const char* text) {
  if (text != nullptr) engine::log("%s", text);
}

}  // namespace net
