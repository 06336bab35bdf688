// NetManager: the one owner of the game-server connection as the scripts see it. Created by
// the first getInstance() with the select strategy (type 1, the default) or the blocking one
// (any other type), and kept for the life of the process. Scripts call update() once per
// frame; every script callback of the connection happens inside it. Main thread only.
#pragma once

#include "engine/base/ref.h"

namespace net {

class INetwork;

class NetManager : public engine::Ref {
 public:
  // Later calls ignore `type`.
  static NetManager* getInstance(int type = 1);
  // The instance if one exists, else null (does not create it).
  static NetManager* peekInstance();

  // Takes ownership of `network`. getInstance() makes the process-wide one; tests and tools
  // may make their own.
  explicit NetManager(INetwork* network);
  ~NetManager() override;

  bool connect(const char* host, unsigned short port, unsigned timeLimit);
  bool sendPacket(unsigned short id, const char* data, unsigned short length);
  bool sendPacket(const char* data, unsigned short length);
  void disconnect();
  void setFramePacket(int count);
  void update();

  INetwork* network() const { return network_; }

 private:
  INetwork* network_;
};

}  // namespace net
