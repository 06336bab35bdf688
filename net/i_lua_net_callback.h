// ILuaNetCallback: turns the connection's events into calls of the scripts' global functions
// "OnNetAsyncConnected", "OnNetDisconnect" and "OnNetRecv". Compressed bodies are inflated
// into one static 131072-byte buffer and every body is handed to UserMsgAdapter before
// "OnNetRecv" runs, so the script reads it with ReadFMT during that call.
//
// Main thread only (called from INetwork::update), except log(), which any thread may call.
#pragma once

#include <cstddef>

extern "C" {
#include <lua.h>
}

#include "net/i_net_callback.h"

namespace net {

class ILuaNetCallback : public INetCallback {
 public:
  static const char* const ON_NET_ASYNC_CONNECTED;  // "OnNetAsyncConnected"(ok, 1, 1)
  static const char* const ON_NET_DISCONNCT;        // "OnNetDisconnect"(1)
  static const char* const ON_NET_RECV;             // "OnNetRecv"(id, 1)
  static constexpr std::size_t kInflateBufferSize = 131072;

  ILuaNetCallback();

  void onRecv(unsigned short id, bool compressed, const char* body, unsigned length) override;
  void onDisconnect() override;
  void onConnect(bool ok) override;
  void log(const char* text) override;

  // Inflates one zlib stream (with its header) into `out`. Returns the inflated size, or -1
  // when the stream is corrupt or does not end within `capacity` bytes.
  static long inflateBody(const char* body, unsigned length, char* out, std::size_t capacity);

 private:
  lua_State* L_;
};

}  // namespace net
