// The scripts' view of ResService: engine.ResService with getInstance, new, SetRemoteUrlPath,
// asyncHttpRequest and postHttpTask, against a scripted loopback HTTP peer.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/autorelease_pool.h"
#include "engine/script/script_engine.h"
#include "resource/http_callback.h"
#include "resource/res_load_info.h"
#include "tests/resource/resource_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/raw_http_server.h"

namespace {

using resource::ResService;

// Scripts and C++ trade results through Lua globals: Run executes a chunk, its callbacks store
// what they received, and Global reads it back as text. The waiting, frame and service helpers
// come from ServiceFixture.
class ResServiceScriptTest : public ::testing::Test, public resourcetest::ServiceFixture {
 protected:
  // The peer has one canned answer; Content-Length 7 is the length of "answer!", so the two must
  // change together.
  ResServiceScriptTest()
      : peer_("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nanswer!") {}
  // A fatal failure here makes gtest skip the test body, so no test talks to a peer that did not
  // come up.
  void SetUp() override { ASSERT_TRUE(peer_.running()) << peer_.error(); }
  // Script references to the service go before the fixture drops it.
  void TearDown() override { Run("svc, held, fresh = nil, nil, nil collectgarbage() collectgarbage()"); }

  // Returns 0 when the chunk ran; a failed Lua assert makes it non-zero, which is how the tests
  // check conditions inside scripts.
  int Run(const std::string& code) { return script()->executeString(code.c_str()); }
  // Unset globals read as "<nil>", which the waits use as their "not yet" value. lua_tostring
  // gives null for a boolean, so that would read as "?"; the callbacks therefore store
  // tostring(ok).
  std::string Global(const char* name) {
    lua_State* L = script()->getLuaState();
    lua_getglobal(L, name);
    std::string value = lua_isnil(L, -1) ? "<nil>" : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    lua_pop(L, 1);
    return value;
  }
  // Runs `code` in a protected call and returns its error message ("" when it ran).
  std::string ErrorOf(const std::string& code) {
    // Clearing err first keeps an earlier message from leaking into this result. When the code
    // raises nothing, err stays nil and the caller gets "<nil>".
    Run("err = nil local ok, e = pcall(function() " + code + " end) if not ok then err = e end");
    return Global("err");
  }
  static engine::ScriptEngine* script() { return engine::ScriptEngine::getInstance(); }

  testsupport::RawHttpServer peer_;
};

TEST_F(ResServiceScriptTest, GetInstanceAndSetRemoteUrlPathReachTheService) {
  ASSERT_EQ(Run("svc = engine.ResService:getInstance() svc:SetRemoteUrlPath('http://h/p/')"), 0);
  EXPECT_EQ(service->GetRemoteUrlPath(), "http://h/p/");
  // svc is a global, so it survives from the first chunk into this one, where a second getInstance
  // must compare equal to it.
  EXPECT_EQ(Run("assert(engine.ResService:getInstance() == svc)"), 0);
  EXPECT_EQ(Run("assert(svc.getReferenceCount ~= nil)"), 0);  // an engine.Ref underneath
}

TEST_F(ResServiceScriptTest, AsyncHttpRequestCallsBackWithTheBody) {
  // The two globals are cleared before the request, so a non-nil got_ok can come from this
  // callback alone. The first table ends up in the query (k=v), the second in the body (f=x).
  const std::string code = "got_ok, got_body = nil, nil "
                           "engine.ResService:getInstance():asyncHttpRequest('" +
                           peer_.url("/q") +
                           "', true, {k = 'v'}, {f = 'x'}, "
                           "function(ok, body) got_ok, got_body = tostring(ok), body end, 2, 5000)";
  ASSERT_EQ(Run(code), 0);
  ASSERT_TRUE(PumpUntil([&] { return Global("got_ok") != "<nil>"; }));
  EXPECT_EQ(Global("got_ok"), "true");
  EXPECT_EQ(Global("got_body"), "answer!");
  const auto requests = peer_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // rfind with position 0 can match just at the start, so this is a prefix test on the request
  // line.
  EXPECT_EQ(requests[0].rfind("POST /q?k=v HTTP/1.1\r\n", 0), 0u) << requests[0];
  // The blank line ends the headers, so a match means that the body itself begins with f=x.
  EXPECT_NE(requests[0].find("\r\n\r\nf=x"), std::string::npos);
}

TEST_F(ResServiceScriptTest, AsyncHttpRequestWithoutUrlOrCallbackDoesNothing) {
  testsupport::LogCapture log;
  const std::string svc = "engine.ResService:getInstance()";
  // An empty URL and, in the next call, a nil callback have the right argument count, so they pass
  // quietly: no error is raised and no request is made.
  EXPECT_EQ(ErrorOf(svc + ":asyncHttpRequest('', false, {}, {}, function() end, 1, 100)"), "<nil>");
  EXPECT_EQ(ErrorOf(svc + ":asyncHttpRequest('" + peer_.url("/") + "', false, {}, {}, nil, 1, 100)"),
            "<nil>");
  // Six arguments: the count is logged, nothing is sent.
  EXPECT_EQ(ErrorOf(svc + ":asyncHttpRequest('" + peer_.url("/") + "', false, {}, {}, 1, 100)"),
            "<nil>");
  // The count leaves out self: URL, flag, two tables and two numbers make 6.
  EXPECT_TRUE(log.contains("asyncHttpRequest has wrong number of arguments: 6, was expecting 7 \n"));
  // Twenty frames give a request sent by mistake time to show up before the emptiness checks.
  Frames(20);
  EXPECT_EQ(service->GetRequestMapSize(), 0u);
  EXPECT_TRUE(peer_.requests().empty());
}

TEST_F(ResServiceScriptTest, BadSelfAndBadArgumentsRaiseTheBindingErrors) {
  struct Case {
    const char* call;
    const char* fragment;
  } cases[] = {
      {"engine.ResService.asyncHttpRequest(1, 'u', false, {}, {}, nil, 1, 1)",
       "error in function 'lua_engine_ResService_asyncHttpRequest'"},
      {"engine.ResService.postHttpTask({}, 'u', {})",
       "error in function 'lua_engine_ResService_postHttpTask'"},
      {"engine.ResService:getInstance():postHttpTask('u', 'not a table')",
       "error in function 'lua_engine_ResService_postHttpTask'"},
      {"engine.ResService.SetRemoteUrlPath(1, 'x')",
       "ferror in function 'lua_engine_ResService_SetRemoteUrlPath'."},
      {"engine.ResService.getInstance(1)", "ferror in function 'lua_engine_ResService_getInstance'."},
  };
  // The fragment may stand anywhere in the message, so a position prefix added by Lua does no
  // harm. A call that raises nothing yields "<nil>", which holds no fragment and fails.
  for (const Case& c : cases) {
    EXPECT_NE(ErrorOf(c.call).find(c.fragment), std::string::npos) << c.call << " -> "
                                                                    << ErrorOf(c.call);
  }
}

TEST_F(ResServiceScriptTest, CallOnACutLooseObjectRaisesInvalidCobj) {
  ASSERT_EQ(Run("held = engine.ResService:getInstance()"), 0);
  // Cuts the tie between the service and its script object, while the global held still keeps the
  // Lua value. The later call thus gets past the self type check and fails on the missing object
  // instead.
  script()->removeScriptObjectByObject(service);
  service->release();  // the reference the script object held is ours to drop now
  const std::string err = ErrorOf("held:asyncHttpRequest('u', false, {}, {}, nil, 1, 1)");
  EXPECT_NE(err.find("invalid 'cobj' in function 'lua_engine_ResService_asyncHttpRequest'"),
            std::string::npos)
      << err;
}

TEST_F(ResServiceScriptTest, PostHttpTaskSendsTheFormAndCallsBack) {
  const std::string code = "post_ok, post_body = nil, nil "
                           "engine.ResService:getInstance():postHttpTask('" +
                           peer_.url("/post") +
                           "', {user = 'me', level = '12'}, "
                           "function(ok, body) post_ok, post_body = tostring(ok), body end)";
  ASSERT_EQ(Run(code), 0);
  ASSERT_TRUE(PumpUntil([&] { return Global("post_ok") != "<nil>"; }));
  EXPECT_EQ(Global("post_ok"), "true");
  EXPECT_EQ(Global("post_body"), "answer!");
  const auto requests = peer_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The fields are looked for one by one because a Lua table has no fixed iteration order, so user
  // and level may arrive either way round.
  EXPECT_NE(requests[0].find("name=\"user\""), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("name=\"level\""), std::string::npos);
}

TEST_F(ResServiceScriptTest, PostHttpTaskWithAnEmptyTableOrTooFewArgumentsSendsNothing) {
  testsupport::LogCapture log;
  // An empty form raises no error and does not call back either: posted must still be nil at the
  // end.
  EXPECT_EQ(ErrorOf("engine.ResService:getInstance():postHttpTask('" + peer_.url("/") +
                    "', {}, function() posted = true end)"),
            "<nil>");
  EXPECT_EQ(ErrorOf("engine.ResService:getInstance():postHttpTask('" + peer_.url("/") + "')"),
            "<nil>");
  EXPECT_TRUE(log.contains("postHttpTask has wrong number of arguments: 1, was expecting 2 \n"));
  Frames(20);
  EXPECT_TRUE(peer_.requests().empty());
  EXPECT_EQ(Global("posted"), "<nil>");
}

TEST_F(ResServiceScriptTest, HttpCallbackLetsGoOfItsFunctionWhetherCalledOrNot) {
  // Joins both arguments into one string, so a single global proves the flag and the body:
  // "true:payload".
  ASSERT_EQ(Run("cb_args = nil function cb(ok, body) cb_args = tostring(ok) .. ':' .. body end"), 0);
  lua_State* L = script()->getLuaState();
  // Takes a new handle on the same function at each call. The pop keeps the Lua stack balanced, as
  // it does in isLive.
  auto handleOf = [&] {
    lua_getglobal(L, "cb");
    const int h = script()->referenceFunction(L, -1);
    lua_pop(L, 1);
    return h;
  };
  auto isLive = [&](int handle) {
    script()->pushFunctionByHandle(handle);
    const bool live = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return live;
  };
  const int called = handleOf();
  // From here the callback answers for the handle; Free must give it up, which the isLive check
  // after it verifies.
  auto* callback = new resource::HttpCallback(called);
  resource::ResLoadInfo info;
  char body[] = "payload";
  info.data = body;
  // Seven counts the letters of "payload" without the terminator. The status keeps its default,
  // which the callback passes on as true.
  info.size = 7;
  callback->OperationCompleted(1, info);
  callback->Free();
  EXPECT_EQ(Global("cb_args"), "true:payload");
  EXPECT_FALSE(isLive(called));

  const int cancelled = handleOf();
  (new resource::HttpCallback(cancelled))->Free();  // cancelled before any outcome
  EXPECT_FALSE(isLive(cancelled));
}

TEST_F(ResServiceScriptTest, NewMakesTheNewServiceTheSingleton) {
  testsupport::LogCapture log;
  // The fixture's service still exists at this point, which is what sets off the logged warning;
  // the newer object nevertheless takes over as the singleton.
  ASSERT_EQ(Run("fresh = engine.ResService:new()"), 0);
  EXPECT_TRUE(log.contains("ResService:Attempted to allocate a second instance of a singleton."));
  EXPECT_NE(ResService::getInstance(), service);
  EXPECT_EQ(Run("assert(engine.ResService:getInstance() == fresh)"), 0);
  // Once the script lets go, the new service goes away and no singleton is left.
  ASSERT_EQ(Run("fresh = nil collectgarbage() collectgarbage()"), 0);
  // Drops references still parked in the autorelease pool; one left there would keep the service
  // alive after the script let go.
  engine::PoolManager::getInstance()->getCurrentPool()->clear();
  // The fixture's older service does not become the singleton again when the newer one goes.
  EXPECT_FALSE(ResService::HasInstance());
}

}  // namespace
