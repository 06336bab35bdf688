#include "resource/lua_res_service.h"

#include <map>
#include <memory>
#include <string>

#include "engine/base/log.h"
#include "engine/script/lua_binding.h"
#include "resource/http_callback.h"
#include "resource/http_request_info.h"
#include "resource/res_service.h"

namespace {

using engine::LuaBinding;
using resource::HttpRequestInfo;
using resource::ResService;

engine::LuaClassCheck g_res_service_check("engine.ResService");

void logWrongCount(const char* function, int given, int expected) {
  engine::log("%s has wrong number of arguments: %d, was expecting %d \n", function, given,
              expected);
}

// [-0, +0, v] Raises tolua++'s argument error for argument `index` of a hand-written binding.
int raiseArgError(lua_State* L, int index, const char* expected, const char* message) {
  tolua_Error err;
  err.index = index;
  err.array = 0;
  err.type = expected;
  tolua_error(L, message, &err);
  return 0;
}

// [-0, +0, -] Walks a table of string pairs, stopping at the first key or value that is not a
// string (numbers are not strings here). Calls add(name, value) until it returns false.
template <class Add>
void walkStringPairs(lua_State* L, int index, Add&& add) {
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING) {
      lua_pop(L, 2);
      return;
    }
    const bool more = add(lua_tostring(L, -2), lua_tostring(L, -1));
    lua_pop(L, 1);
    if (!more) {
      lua_pop(L, 1);
      return;
    }
  }
}

// ---- generated forms ----

int lua_engine_ResService_getInstance(lua_State* L) {
  const char* kBinding = "lua_engine_ResService_getInstance";
  LuaBinding::checkClassTable(L, g_res_service_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    LuaBinding::pushRef(L, ResService::getInstance(), "engine.ResService");
    return 1;
  }
  return LuaBinding::wrongStaticArgs(L, "getInstance", argc, 0, kBinding);
}

int lua_engine_ResService_new(lua_State* L) {
  const char* kBinding = "lua_engine_ResService_new";
  LuaBinding::checkClassTable(L, g_res_service_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 0) {
    return LuaBinding::protect(L, kBinding, [&] {
      auto* service = new ResService();
      service->autorelease();
      LuaBinding::pushRef(L, service, "engine.ResService");
      return 1;
    });
  }
  return LuaBinding::wrongMemberArgs(L, "new", argc, 0, kBinding);
}

int lua_engine_ResService_SetRemoteUrlPath(lua_State* L) {
  const char* kBinding = "lua_engine_ResService_SetRemoteUrlPath";
  auto* cobj = LuaBinding::checkSelf<ResService>(L, g_res_service_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc == 1) {
    std::string path;
    if (!engine::luaval_to_std_string(L, 2, &path, "SetRemoteUrlPath")) return 0;
    cobj->SetRemoteUrlPath(path.c_str());
    return 0;
  }
  return LuaBinding::wrongMemberArgs(L, "SetRemoteUrlPath", argc, 1, kBinding);
}

// ---- hand-written forms ----

int lua_engine_ResService_asyncHttpRequest(lua_State* L) {
  const char* kBinding = "lua_engine_ResService_asyncHttpRequest";
  static const char kError[] = "#ferror in function 'lua_engine_ResService_asyncHttpRequest'.";
  auto* cobj = LuaBinding::checkSelfManual<ResService>(L, g_res_service_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 7) {
    logWrongCount("asyncHttpRequest", argc, 7);
    return 0;
  }
  if (lua_type(L, 2) != LUA_TSTRING) return raiseArgError(L, 2, "string", kError);
  if (!lua_istable(L, 4)) return raiseArgError(L, 4, "table", kError);
  if (!lua_istable(L, 5)) return raiseArgError(L, 5, "table", kError);
  if (!lua_isnumber(L, 7)) return raiseArgError(L, 7, "number", kError);
  if (!lua_isnumber(L, 8)) return raiseArgError(L, 8, "number", kError);
  std::size_t url_length = 0;
  const char* url = lua_tolstring(L, 2, &url_length);
  if (url_length == 0 || lua_type(L, 6) != LUA_TFUNCTION) return 0;

  return LuaBinding::protect(L, kBinding, [&] {
    auto info = std::make_unique<HttpRequestInfo>();
    info->SetUrl(url);
    info->post = lua_toboolean(L, 3) ? 1 : 0;
    walkStringPairs(L, 4, [&](const char* name, const char* value) {
      return info->AddQueryParam(name, value);
    });
    walkStringPairs(L, 5, [&](const char* name, const char* value) {
      return info->AddFormField(name, value);
    });
    info->priority = static_cast<std::uint8_t>(lua_tointeger(L, 7));
    info->timeout = static_cast<std::int32_t>(lua_tointeger(L, 8));
    const int handle = LuaBinding::referenceFunction(L, 6);
    cobj->asyncHttpRequest(*info, new resource::HttpCallback(handle), false, "", false,
                           resource::kResHttpRetryOnce);
    return 0;
  });
}

int lua_engine_ResService_postHttpTask(lua_State* L) {
  const char* kBinding = "lua_engine_ResService_postHttpTask";
  static const char kError[] = "#ferror in function 'lua_engine_ResService_postHttpTask'.";
  auto* cobj = LuaBinding::checkSelfManual<ResService>(L, g_res_service_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc < 2 || argc > 5) {
    logWrongCount("postHttpTask", argc, 2);
    return 0;
  }
  if (lua_type(L, 2) != LUA_TSTRING) return raiseArgError(L, 2, "string", kError);
  if (!lua_istable(L, 3)) return raiseArgError(L, 3, "table", kError);
  int connect_ms = 3000;
  int total_ms = 10000;
  if (argc >= 4) {
    if (!lua_isnumber(L, 5)) return raiseArgError(L, 5, "number", kError);
    connect_ms = static_cast<int>(lua_tointeger(L, 5));
  }
  if (argc >= 5) {
    if (!lua_isnumber(L, 6)) return raiseArgError(L, 6, "number", kError);
    total_ms = static_cast<int>(lua_tointeger(L, 6));
  }
  return LuaBinding::protect(L, kBinding, [&] {
    const std::string url = lua_tostring(L, 2);
    std::map<std::string, std::string> params;
    walkStringPairs(L, 3, [&](const char* name, const char* value) {
      params[name] = value;
      return true;
    });
    if (params.empty()) return 0;
    const int handle =
        (argc >= 3 && lua_type(L, 4) == LUA_TFUNCTION) ? LuaBinding::referenceFunction(L, 4) : 0;
    cobj->postHttpTask(url, params, handle, connect_ms, total_ms);
    return 0;
  });
}

}  // namespace

int register_all_resource(lua_State* L) {
  LuaBinding::openEngineModule(L);
  LuaBinding::registerClass<ResService>(L, "ResService", "engine.ResService", "engine.Ref");
  LuaBinding::beginClass(L, "ResService");
  LuaBinding::addFunction(L, "new", lua_engine_ResService_new);
  LuaBinding::addFunction(L, "SetRemoteUrlPath", lua_engine_ResService_SetRemoteUrlPath);
  LuaBinding::addFunction(L, "getInstance", lua_engine_ResService_getInstance);
  LuaBinding::endClass(L);
  LuaBinding::closeEngineModule(L);

  LuaBinding::addToEngineClass(L, "engine.ResService",
                               {{"asyncHttpRequest", lua_engine_ResService_asyncHttpRequest},
                                {"postHttpTask", lua_engine_ResService_postHttpTask}});
  return 0;
}
