// Generated-style bindings of the network group ("lua_net_<class>_<function>").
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
using engine::LuaClassCheck;
using net::NetManager;
using net::UserMsgAdapter;

namespace {

LuaClassCheck g_net_manager_check("NetManager");

int wrongCountLogged(const char* function, int given, int expected) {
  engine::log("%s has wrong number of arguments: %d, was expecting %d \n", function, given,
              expected);
  return 0;
}

int lua_net_NetManager_getInstance(lua_State* L) {
  const char* kBinding = "lua_net_NetManager_getInstance";
  LuaBinding::checkClassTable(L, g_net_manager_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    LuaBinding::pushRef(L, NetManager::getInstance(), "NetManager");
    return 1;
  }
  if (argc == 1) {
    int type;
    if (!engine::luaval_to_int32(L, 2, &type, "getInstance")) return 0;
    LuaBinding::pushRef(L, NetManager::getInstance(type), "NetManager");
    return 1;
  }
  return LuaBinding::wrongStaticArgs(L, "getInstance", argc, 1, kBinding);
}

int lua_net_NetManager_connect(lua_State* L) {
  const char* kBinding = "lua_net_NetManager_connect";
  auto* cobj = LuaBinding::checkSelf<NetManager>(L, g_net_manager_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 3) {
    const char* host;
    unsigned int port;
    unsigned int time_limit;
    if (!engine::luaval_to_cstring(L, 2, &host, "connect")) return 0;
    if (!engine::luaval_to_uint32(L, 3, &port, "connect")) return 0;
    if (!engine::luaval_to_uint32(L, 4, &time_limit, "connect")) return 0;
    const bool ok = cobj->connect(host, static_cast<unsigned short>(port), time_limit);
    lua_pushboolean(L, ok);
    return 1;
  }
  return wrongCountLogged("connect", argc, 3);
}

int lua_net_NetManager_disconnect(lua_State* L) {
  const char* kBinding = "lua_net_NetManager_disconnect";
  auto* cobj = LuaBinding::checkSelf<NetManager>(L, g_net_manager_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    cobj->disconnect();
    return 0;
  }
  return wrongCountLogged("disconnect", argc, 0);
}

int lua_net_NetManager_update(lua_State* L) {
  const char* kBinding = "lua_net_NetManager_update";
  auto* cobj = LuaBinding::checkSelf<NetManager>(L, g_net_manager_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    cobj->update();
    return 0;
  }
  return wrongCountLogged("update", argc, 0);
}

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

  LuaBinding::registerClass<NetManager>(L, "NetManager", "NetManager", "engine.Ref");
  LuaBinding::beginClass(L, "NetManager");
  LuaBinding::addFunction(L, "getInstance", lua_net_NetManager_getInstance);
  LuaBinding::addFunction(L, "connect", lua_net_NetManager_connect);
  LuaBinding::addFunction(L, "disconnect", lua_net_NetManager_disconnect);
  LuaBinding::addFunction(L, "update", lua_net_NetManager_update);
  LuaBinding::endClass(L);

  LuaBinding::registerClass<UserMsgAdapter>(L, "UserMsgAdapter", "UserMsgAdapter", "",
                                            engine::LuaCollect::kNothing);
  LuaBinding::beginClass(L, "UserMsgAdapter");
  LuaBinding::addFunction(L, "ReadFMT", lua_net_UserMsgAdapter_ReadFMT);
  LuaBinding::addFunction(L, "WriteBegin", lua_net_UserMsgAdapter_WriteBegin);
  LuaBinding::addFunction(L, "WriteFMT", lua_net_UserMsgAdapter_WriteFMT);
  LuaBinding::addFunction(L, "Send", lua_net_UserMsgAdapter_Send);
  LuaBinding::endClass(L);

  LuaBinding::closeGlobalModule(L);
  return 1;
}
