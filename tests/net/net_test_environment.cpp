// The net manager lives for the whole process, as in the game. At the end of the suite the
// script state is closed (its objects collected, the manager's script references dropped)
// and the manager destroyed, so its threads are joined and the sanitizer builds see every
// allocation returned.
#include <gtest/gtest.h>

#include "engine/script/script_engine.h"
#include "net/net_manager.h"

namespace {

class NetEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (engine::ScriptEngine::hasInstance()) engine::ScriptEngine::destroyInstance();
    if (net::NetManager* manager = net::NetManager::peekInstance()) {
      while (net::NetManager::peekInstance() == manager) manager->release();
    }
  }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new NetEnvironment);

}  // namespace
