// INetCallback: what a connection reports to the rest of the program. Every call but log()
// is made on the main thread from INetwork::update(); log() may come from a worker thread.
// The network that receives a callback owns it and destroys it in its own destructor.
#pragma once

namespace net {

class INetCallback {
 public:
  virtual ~INetCallback() = default;
  // `body` stays valid only during the call.
  virtual void onRecv(unsigned short id, bool compressed, const char* body, unsigned length) = 0;
  virtual void onDisconnect() = 0;
  virtual void onConnect(bool ok) = 0;
  virtual void log(const char* text) = 0;
};

}  // namespace net
