// Bindings of the network group ("lua_net_<class>_<function>").
//
// NetManager: getInstance is a static binding (argument 1 the class table); connect, disconnect
// and update are member bindings that, given a wrong argument count, only log the wrong-number
// line and do nothing (the connection must not be disturbed by a script error there).
// UserMsgAdapter: ReadFMT, WriteBegin, WriteFMT and Send are called on the class with a dot;
// they report every failure as a log line and never raise a script error.
#include "net/net_bindings.h"

#include <exception>

#include "engine/base/log.h"
#include "engine/script/lua_binding.h"
#include "net/net_manager.h"
#include "net/user_msg_adapter.h"

using engine::LuaBinding;
using engine::LuaClassBinder;
using net::NetManager;
using net::UserMsgAdapter;

namespace {

// The adapter's functions may allocate (strings, byte buffers); an allocation failure is
// logged and answered with no values rather than raised.
template <int (*F)(lua_State*)>
int adapterCall(lua_State* L, const char* binding) {
  const int base = lua_gettop(L);
  try {
    return F(L);
  } catch (const std::exception& e) {
    engine::log("LL_ERROR: %s: %s", binding, e.what());
    lua_settop(L, base);
    return 0;
  }
}

int lua_net_UserMsgAdapter_ReadFMT(lua_State* L) {
  return adapterCall<UserMsgAdapter::ReadFMT>(L, "lua_net_UserMsgAdapter_ReadFMT");
}
int lua_net_UserMsgAdapter_WriteBegin(lua_State* L) {
  return adapterCall<UserMsgAdapter::WriteBegin>(L, "lua_net_UserMsgAdapter_WriteBegin");
}
int lua_net_UserMsgAdapter_WriteFMT(lua_State* L) {
  return adapterCall<UserMsgAdapter::WriteFMT>(L, "lua_net_UserMsgAdapter_WriteFMT");
}
int lua_net_UserMsgAdapter_Send(lua_State* L) {
  return adapterCall<UserMsgAdapter::Send>(L, "lua_net_UserMsgAdapter_Send");
}

}  // namespace

int register_all_net(lua_State* L) {
  LuaBinding::openGlobalModule(L);

  LuaClassBinder<NetManager>(L, "net", "NetManager", "NetManager", "engine.Ref")
      .function("getInstance", &NetManager::getInstance, [] { return NetManager::getInstance(); })
      .method("connect",
              [](NetManager* m, const char* host, unsigned port, unsigned time_limit) {
                return m->connect(host, static_cast<unsigned short>(port), time_limit);
              })
      .logWrongCount()
      .method("disconnect", &NetManager::disconnect)
      .logWrongCount()
      .method("update", &NetManager::update)
      .logWrongCount();

  // Called with a dot, with any number of values: hand-written in the adapter.
  LuaBinding::registerClass<UserMsgAdapter>(L, "UserMsgAdapter", "UserMsgAdapter", "",
                                            engine::LuaCollect::kNothing);
  LuaBinding::beginClass(L, "UserMsgAdapter");
  LuaBinding::addFunction(L, "ReadFMT", lua_net_UserMsgAdapter_ReadFMT, ".(format: string) -> any");
  LuaBinding::addFunction(L, "WriteBegin", lua_net_UserMsgAdapter_WriteBegin,
                          ".(id: integer) -> boolean");
  LuaBinding::addFunction(L, "WriteFMT", lua_net_UserMsgAdapter_WriteFMT,
                          ".(format: string, ...: any) -> boolean");
  LuaBinding::addFunction(L, "Send", lua_net_UserMsgAdapter_Send, ".(n: integer) -> boolean");
  LuaBinding::endClass(L);

  LuaBinding::closeGlobalModule(L);
  return 1;
}
