/*
 * Keeps one process-wide manager and forwards the scripts' calls to the INetwork strategy it
 * holds. connect() and sendPacket() only start or queue work, so update() must keep running for
 * bytes to leave and results to arrive.
 */
#include "net/net_manager.h"

#include "net/i_lua_net_callback.h"
#include "net/i_network.h"
#include "net/network1.h"
#include "net/network2.h"

namespace net {

namespace {
NetManager* g_instance = nullptr;
}

NetManager* NetManager::getInstance(int type) {
  if (g_instance == nullptr) {
    INetCallback* callback = new ILuaNetCallback();
    INetwork* network = type == 1 ? static_cast<INetwork*>(new Network1(callback))
                                  : static_cast<INetwork*>(new Network2(callback));
    // Ownership runs in a chain: the manager deletes the strategy, and the strategy deletes the
    // callback.
    g_instance = new NetManager(network);
  }
  return g_instance;
}

NetManager* NetManager::peekInstance() { return g_instance; }

NetManager::NetManager(INetwork* network) : network_(network) {}

NetManager::~NetManager() {
  delete network_;
  // A manager made directly leaves the shared pointer alone; deleting the shared one lets the next
  // getInstance() choose a type afresh.
  if (g_instance == this) g_instance = nullptr;
}

bool NetManager::connect(const char* host, unsigned short port, unsigned timeLimit) {
  return network_->connect(host, port, timeLimit);
}

bool NetManager::sendPacket(unsigned short id, const char* data, unsigned short length) {
  return network_->sendPacket(id, data, length);
}

bool NetManager::sendPacket(const char* data, unsigned short length) {
  return network_->sendPacket(data, length);
}

void NetManager::disconnect() { network_->manualDisconnect(); }

void NetManager::setFramePacket(int count) { network_->setFramePacket(count); }

void NetManager::update() { network_->update(); }

}  // namespace net
