#include "net/i_lua_net_callback.h"

#include <zlib.h>

#include "engine/base/log.h"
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
  auto* engine = engine::ScriptEngine::getInstance();
  engine->pushInt(id);
  engine->pushInt(1);
  engine->executeGlobalFunction(ON_NET_RECV, 2);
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
