// Script bindings of ResService (engine group: type "engine.ResService", base "engine.Ref",
// reached as engine.ResService).
//
//   engine.ResService:getInstance()              the service (created on first use)
//   engine.ResService:new()                      a new service, now the singleton
//   svc:SetRemoteUrlPath(text)                   prefix of relative transfer paths
//   svc:asyncHttpRequest(url, post, query, form, callback, priority, timeoutMs)
//                                                exactly 7 arguments; callback(ok, body)
//   svc:postHttpTask(url, params [, callback [, connectMs [, totalMs]]])
//                                                a form post on the task worker;
//                                                callback(ok, response)
//
// The first three are the generated forms ("ferror ..." texts, the wrong-count line then the
// error); asyncHttpRequest and postHttpTask are hand-written: a bad self or a bad argument
// raises tolua++'s "#ferror in function '<binding>'." form, a wrong count is only logged.
// Main thread only.
#pragma once

extern "C" {
#include <lua.h>
}

// Publishes ResService on the state and adds the hand-written functions. The service's
// constructor hands it to the script host as a state initializer, so every state the host
// creates has it; calling it again re-registers harmlessly.
int register_all_resource(lua_State* L);
