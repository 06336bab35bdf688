/*
 * Exposes ResService to Lua: register_all_resource publishes the class, then adds two hand-written
 * functions that start HTTP work. Both follow the same path: check self, the argument count and
 * the argument types, then, inside LuaBinding::protect, copy the Lua values into C++ objects and
 * call the service. Script callbacks travel as integer handles whose ownership passes to the
 * listener or task. Slot 1 of the stack is self, so the first script argument sits at slot 2.
 */
#include "resource/lua_res_service.h"

#include <map>
#include <memory>
#include <string>

#include "engine/script/lua_binding.h"
#include "resource/http_callback.h"
#include "resource/http_request_info.h"
#include "resource/res_service.h"

namespace {

using engine::LuaBinding;
using resource::HttpRequestInfo;
using resource::ResService;

engine::LuaClassCheck g_res_service_check("engine.ResService");

// [-0, +0, v] Raises tolua++'s argument error for argument `index` of a hand-written binding.
int raiseArgError(lua_State* L, int index, const char* expected, const char* message) {
  // tolua_error builds the "argument #n" text from this record for messages that start with "#f".
  // It raises a Lua error and does not come back, so the return serves only the callers' return
  // statements.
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
  // The nil key makes lua_next start at the first pair. The index must be an absolute one, because
  // the pushed key and value would shift a negative index.
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    // Testing the type first also keeps lua_tostring away from number keys, which it would convert
    // in place and so confuse lua_next.
    if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING) {
      lua_pop(L, 2);
      return;
    }
    const bool more = add(lua_tostring(L, -2), lua_tostring(L, -1));
    // Drops the value but leaves the key, from which lua_next finds the next pair; an early stop
    // has to pop that key too.
    lua_pop(L, 1);
    if (!more) {
      lua_pop(L, 1);
      return;
    }
  }
}

// ---- hand-written forms ----

int lua_engine_ResService_asyncHttpRequest(lua_State* L) {
  const char* kBinding = "lua_engine_ResService_asyncHttpRequest";
  static const char kError[] = "#ferror in function 'lua_engine_ResService_asyncHttpRequest'.";
  auto* cobj = LuaBinding::checkSelfManual<ResService>(L, g_res_service_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 7) {
    return LuaBinding::logWrongCount("asyncHttpRequest", argc, 7);
  }
  if (lua_type(L, 2) != LUA_TSTRING) return raiseArgError(L, 2, "string", kError);
  if (!lua_istable(L, 4)) return raiseArgError(L, 4, "table", kError);
  if (!lua_istable(L, 5)) return raiseArgError(L, 5, "table", kError);
  // lua_isnumber also accepts a numeric string such as "5", unlike the strict string test on the
  // url.
  if (!lua_isnumber(L, 7)) return raiseArgError(L, 7, "number", kError);
  if (!lua_isnumber(L, 8)) return raiseArgError(L, 8, "number", kError);
  std::size_t url_length = 0;
  const char* url = lua_tolstring(L, 2, &url_length);
  // An empty url or a callback that is no function ends the call quietly: no request, no Lua
  // error.
  if (url_length == 0 || lua_type(L, 6) != LUA_TFUNCTION) return 0;

  return LuaBinding::protect(L, kBinding, [&] {
    auto info = std::make_unique<HttpRequestInfo>();
    info->SetUrl(url);
    info->post = lua_toboolean(L, 3) ? 1 : 0;
    // AddQueryParam returns false once its 32 places are taken, which ends the walk; further pairs
    // are dropped.
    walkStringPairs(L, 4, [&](const char* name, const char* value) {
      return info->AddQueryParam(name, value);
    });
    walkStringPairs(L, 5, [&](const char* name, const char* value) {
      return info->AddFormField(name, value);
    });
    // The cast keeps the low eight bits, so a priority of 300 arrives as 44.
    info->priority = static_cast<std::uint8_t>(lua_tointeger(L, 7));
    info->timeout = static_cast<std::int32_t>(lua_tointeger(L, 8));
    // The handle is taken last, right before HttpCallback becomes its owner and the one to release
    // it.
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
    return LuaBinding::logWrongCount("postHttpTask", argc, 2);
  }
  if (lua_type(L, 2) != LUA_TSTRING) return raiseArgError(L, 2, "string", kError);
  if (!lua_istable(L, 3)) return raiseArgError(L, 3, "table", kError);
  int connect_ms = 3000;
  int total_ms = 10000;
  if (argc >= 4) {
    // The count leaves out self: a fourth argument means slot 5 is filled, a fifth slot 6.
    // Otherwise the defaults above stand.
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
    // Leaving before the callback is referenced means there is no handle to release.
    if (params.empty()) return 0;
    // Handle 0 stands for no callback; HttpTask::Finish then returns without calling a script.
    const int handle =
        (argc >= 3 && lua_type(L, 4) == LUA_TFUNCTION) ? LuaBinding::referenceFunction(L, 4) : 0;
    cobj->postHttpTask(url, params, handle, connect_ms, total_ms);
    return 0;
  });
}

}  // namespace

int register_all_resource(lua_State* L) {
  LuaBinding::openEngineModule(L);
  engine::LuaClassBinder<ResService>(L, "engine", "ResService", "engine.ResService", "engine.Ref")
      .constructor()
      .memberCountLine()
      .method("SetRemoteUrlPath", &ResService::SetRemoteUrlPath)
      .function("getInstance", &ResService::getInstance);
  LuaBinding::closeEngineModule(L);

  LuaBinding::addToEngineClass(
      L, "engine.ResService",
      {{"asyncHttpRequest", lua_engine_ResService_asyncHttpRequest,
        "(url: string, post: boolean, query: table<string, string>, form: table<string, string>,"
        " callback: function, priority: integer, timeout: integer)"},
       {"postHttpTask", lua_engine_ResService_postHttpTask,
        "(url: string, params: table<string, string>, callback?: function,"
        " connect_ms?: integer, total_ms?: integer)"}});
  return 0;
}
